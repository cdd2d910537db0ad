// A stand-in for libphidget21.so.0, built for the tests: the exports the station calls, with the
// vendor's signatures, and boards that attach, detach and fail as scripted. Like the real library
// it calls every handler on a thread of its own, a little after the call that caused it.
//
// Scripted from the environment, for a whole program under test:
//   FAKE_PHIDGET21_BOARDS   boards as mondrel's --devices describes virtual ones
//                           (PhidgetLED@101,PhidgetTextLED@201,PhidgetServo:4@401)
//   FAKE_PHIDGET21_EVENTS   SECONDS:ACTION:SERIAL after the manager opens (attach, detach, error)
//   FAKE_PHIDGET21_RECORD   a file that gets one line per write call, CALL SERIAL INDEX VALUE
//                           (INDEX -1 for calls without one), and "unplug SERIAL" / "plug SERIAL"
//   FAKE_PHIDGET21_CALL_US  how long every write call takes, in microseconds
// and from a test in the same process through the fakePhidget21_* exports below.
#include "devices/virtual_description.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kOk = 0;
constexpr int kInvalidArg = 4;
constexpr int kNotAttached = 5;
constexpr int kOutOfBounds = 14;
constexpr int kWrongDevice = 17;

using DeviceHandler = int (*)(void* device, void* ctx);
using ErrorHandler = int (*)(void* device, void* ctx, int code, const char* description);

struct Board {
    std::string className;
    std::int32_t serial = 0;
    int version = 0;
    bool present = true;
    int outputs = 0;
    int rows = 0;
    int columns = 0;
    int motors = 0;
};

// A device handle as the program holds it, or as the manager lends it for one handler.
struct Handle {
    bool listing = false;
    std::string className;
    const Board* board = nullptr;  // listing: the device; opened: the one it attached to
    std::int32_t wantSerial = -1;
    bool open = false;
    bool attached = false;
    DeviceHandler onAttach = nullptr;
    void* attachCtx = nullptr;
    DeviceHandler onDetach = nullptr;
    void* detachCtx = nullptr;
    ErrorHandler onError = nullptr;
    void* errorCtx = nullptr;
};

struct Manager {
    DeviceHandler onAttach = nullptr;
    void* attachCtx = nullptr;
    bool open = false;
};

struct Task {
    std::chrono::steady_clock::time_point due;
    std::uint64_t order;
    std::function<void()> run;
};

struct Fake {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Task> tasks;
    std::uint64_t taskOrder = 0;
    std::recursive_mutex callbacks;  // held while a handler runs: a close waits for it
    std::thread worker;
    bool stopping = false;

    std::vector<Board> boards;
    std::set<Handle*> handles;
    std::set<Manager*> managers;
    std::vector<std::string> calls;
    std::map<std::int32_t, int> failWrites;
    std::atomic<int> callMicros{0};
    std::ofstream record;
    std::string events;

    Fake();
    ~Fake();
    void schedule(double afterSeconds, std::function<void()> run);
    void note(const std::string& line);  // with the mutex held
    void loop();
};

Board makeBoard(const devices::BoardSpec& spec)
{
    Board b;
    b.className = spec.className;
    b.serial = spec.serial;
    b.version = static_cast<int>(spec.version * 100.0f + 0.5f);
    if (spec.className == "PhidgetLED") {
        b.outputs = 64;
    } else if (spec.className == "PhidgetInterfaceKit") {
        b.outputs = 16;
    } else if (spec.className == "PhidgetTextLCD") {
        b.rows = 2;
        b.columns = 20;
    } else if (spec.className == "PhidgetTextLED") {
        b.rows = 4;
        b.columns = 8;
    } else if (spec.className == "PhidgetServo") {
        b.motors = spec.motors;
    }
    return b;
}

Fake& fake();

Board* boardOf(std::int32_t serial)
{
    for (Board& b : fake().boards)
        if (b.serial == serial)
            return &b;
    return nullptr;
}

bool matches(const Handle& h, const Board& b)
{
    return b.present && b.className == h.className && (h.wantSerial < 0 || h.wantSerial == b.serial);
}

void runDevice(Handle* h, bool attach)
{
    Fake& f = fake();
    std::lock_guard cb(f.callbacks);
    DeviceHandler fn = nullptr;
    void* ctx = nullptr;
    {
        std::lock_guard lock(f.mutex);
        if (!f.handles.count(h) || !h->open || h->attached == attach)
            return;
        if (attach) {
            const Board* found = nullptr;
            for (const Board& b : f.boards)
                if (matches(*h, b))
                    found = &b;
            if (!found)
                return;
            h->board = found;
        }
        h->attached = attach;
        fn = attach ? h->onAttach : h->onDetach;
        ctx = attach ? h->attachCtx : h->detachCtx;
    }
    if (fn)
        fn(h, ctx);
}

void listDevice(Manager* m, const Board& board)
{
    Fake& f = fake();
    std::lock_guard cb(f.callbacks);
    Handle listing;
    listing.listing = true;
    listing.className = board.className;
    listing.board = &board;
    listing.attached = true;
    DeviceHandler fn = nullptr;
    void* ctx = nullptr;
    {
        std::lock_guard lock(f.mutex);
        if (!f.managers.count(m) || !m->open || !board.present)
            return;
        fn = m->onAttach;
        ctx = m->attachCtx;
        f.handles.insert(&listing);
    }
    if (fn)
        fn(&listing, ctx);
    std::lock_guard lock(f.mutex);
    f.handles.erase(&listing);
}

void plug(std::int32_t serial, bool present)
{
    Fake& f = fake();
    std::vector<Manager*> managers;
    std::vector<Handle*> opened;
    Board* board = nullptr;
    {
        std::lock_guard lock(f.mutex);
        board = boardOf(serial);
        if (!board || board->present == present)
            return;
        board->present = present;
        f.note(std::string(present ? "plug " : "unplug ") + std::to_string(serial));
        managers.assign(f.managers.begin(), f.managers.end());
        for (Handle* h : f.handles)
            if (!h->listing && h->open && (present ? matches(*h, *board) : h->board == board))
                opened.push_back(h);
    }
    if (present)
        for (Manager* m : managers)
            listDevice(m, *board);
    for (Handle* h : opened)
        runDevice(h, present);
}

void failBoard(std::int32_t serial, int code, const std::string& text)
{
    Fake& f = fake();
    std::lock_guard cb(f.callbacks);
    ErrorHandler fn = nullptr;
    void* ctx = nullptr;
    Handle* target = nullptr;
    {
        std::lock_guard lock(f.mutex);
        for (Handle* h : f.handles)
            if (!h->listing && h->attached && h->board && h->board->serial == serial && h->onError) {
                target = h;
                fn = h->onError;
                ctx = h->errorCtx;
                break;
            }
    }
    if (fn)
        fn(target, ctx, code, text.c_str());
}

Fake::Fake()
{
    if (const char* boardsText = std::getenv("FAKE_PHIDGET21_BOARDS")) {
        for (const devices::BoardSpec& spec : devices::parseDescription(boardsText).boards)
            boards.push_back(makeBoard(spec));
        if (const char* eventsText = std::getenv("FAKE_PHIDGET21_EVENTS"))
            events = eventsText;
    }
    if (const char* path = std::getenv("FAKE_PHIDGET21_RECORD"))
        record.open(path, std::ios::out | std::ios::trunc);
    if (const char* us = std::getenv("FAKE_PHIDGET21_CALL_US"))
        callMicros = std::atoi(us);
    worker = std::thread([this] { loop(); });
}

Fake::~Fake()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

void Fake::note(const std::string& line)
{
    calls.push_back(line);
    if (record.is_open()) {
        record << line << '\n';
        record.flush();
    }
}

void Fake::schedule(double afterSeconds, std::function<void()> run)
{
    {
        std::lock_guard lock(mutex);
        tasks.push_back({std::chrono::steady_clock::now() +
                             std::chrono::microseconds(static_cast<std::int64_t>(afterSeconds * 1e6)),
                         taskOrder++, std::move(run)});
    }
    wake.notify_all();
}

void Fake::loop()
{
    std::unique_lock lock(mutex);
    while (!stopping) {
        if (tasks.empty()) {
            wake.wait(lock);
            continue;
        }
        auto next = std::min_element(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (const auto due = next->due; due > std::chrono::steady_clock::now()) {
            wake.wait_until(lock, due);  // a copy: the list may grow while this waits
            continue;
        }
        std::function<void()> run = std::move(next->run);
        tasks.erase(next);
        lock.unlock();
        run();
        lock.lock();
    }
}

Fake& fake()
{
    static Fake instance;
    return instance;
}

std::string number(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// One write call: checks the handle and the board's range, waits as long as a USB round trip,
// records CALL SERIAL INDEX VALUE and gives the board's answer.
int write(void* handle, const char* className, const char* call, int index, const std::string& value,
          const std::function<int(const Board&)>& check = {})
{
    Fake& f = fake();
    if (const int us = f.callMicros.load(); us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    std::lock_guard lock(f.mutex);
    auto* h = static_cast<Handle*>(handle);
    if (!f.handles.count(h) || h->listing)
        return kInvalidArg;
    if (h->className != className)
        return kWrongDevice;
    if (!h->open || !h->attached || !h->board)
        return kNotAttached;
    const auto failing = f.failWrites.find(h->board->serial);
    int code = failing != f.failWrites.end() ? failing->second : kOk;
    if (code == kOk && check)
        code = check(*h->board);
    std::string line = std::string(call) + " " + std::to_string(h->board->serial) + " " + std::to_string(index) +
                       " " + value;
    if (code != kOk)
        line += " !" + std::to_string(code);
    f.note(line);
    return code;
}

int create(void** out, const char* className)
{
    if (!out)
        return kInvalidArg;
    auto* h = new Handle;
    h->className = className;
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    f.handles.insert(h);
    *out = h;
    return kOk;
}

template <typename F>
int onHandle(void* handle, F&& change)
{
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    auto* h = static_cast<Handle*>(handle);
    if (!f.handles.count(h))
        return kInvalidArg;
    return change(*h);
}

int count(void* handle, const char* className, int* out, int Board::*field)
{
    if (!out)
        return kInvalidArg;
    return onHandle(handle, [&](Handle& h) {
        if (h.className != className)
            return kWrongDevice;
        if (!h.attached || !h.board)
            return kNotAttached;
        *out = h.board->*field;
        return kOk;
    });
}

int text(void* h, const char* className, const char* call, int row, const char* s)
{
    if (!s)
        return kInvalidArg;
    const std::string value = s;
    return write(h, className, call, row, value, [row, &value](const Board& b) {
        if (row < 0 || row >= b.rows)
            return kOutOfBounds;
        return value.size() > static_cast<std::size_t>(b.columns) ? kInvalidArg : kOk;
    });
}

}  // namespace

extern "C" {

int CPhidget_getErrorDescription(int code, const char** description)
{
    if (!description)
        return kInvalidArg;
    switch (code) {
    case kOk: *description = "Function completed successfully."; break;
    case kInvalidArg: *description = "Invalid argument passed to function."; break;
    case kNotAttached: *description = "Phidget not physically attached."; break;
    case kOutOfBounds: *description = "Index out of Bounds."; break;
    case kWrongDevice: *description = "Function is not applicable for this device."; break;
    default: *description = "Unknown error"; break;
    }
    return kOk;
}

int CPhidgetManager_create(void** manager)
{
    if (!manager)
        return kInvalidArg;
    auto* m = new Manager;
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    f.managers.insert(m);
    *manager = m;
    return kOk;
}

int CPhidgetManager_set_OnAttach_Handler(void* manager, DeviceHandler fn, void* ctx)
{
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    auto* m = static_cast<Manager*>(manager);
    if (!f.managers.count(m))
        return kInvalidArg;
    m->onAttach = fn;
    m->attachCtx = ctx;
    return kOk;
}

int CPhidgetManager_set_OnDetach_Handler(void* manager, DeviceHandler, void*)
{
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    return f.managers.count(static_cast<Manager*>(manager)) ? kOk : kInvalidArg;
}

int CPhidgetManager_set_OnError_Handler(void* manager, int (*)(void*, void*, int, const char*), void*)
{
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    return f.managers.count(static_cast<Manager*>(manager)) ? kOk : kInvalidArg;
}

int CPhidgetManager_open(void* manager)
{
    Fake& f = fake();
    std::string events;
    std::vector<devices::BoardSpec> specs;
    auto* m = static_cast<Manager*>(manager);
    {
        std::lock_guard lock(f.mutex);
        if (!f.managers.count(m))
            return kInvalidArg;
        m->open = true;
        events.swap(f.events);
        for (const Board& b : f.boards)
            specs.push_back({b.className, b.serial, b.motors, 1.0f});
    }
    f.schedule(0.002, [m] {
        Fake& fk = fake();
        std::vector<const Board*> present;
        {
            std::lock_guard lock(fk.mutex);
            for (const Board& b : fk.boards)
                if (b.present)
                    present.push_back(&b);
        }
        for (const Board* b : present)
            listDevice(m, *b);
    });
    if (!events.empty())
        for (const devices::TimelineEvent& e : devices::parseTimeline(events, specs).events)
            f.schedule(e.seconds, [e] {
                if (e.action == devices::DeviceAction::Error)
                    failBoard(e.serial, 0x9000, "Fake board error");
                else
                    plug(e.serial, e.action == devices::DeviceAction::Attach);
            });
    return kOk;
}

int CPhidgetManager_close(void* manager)
{
    Fake& f = fake();
    std::lock_guard cb(f.callbacks);
    std::lock_guard lock(f.mutex);
    auto* m = static_cast<Manager*>(manager);
    if (!f.managers.count(m))
        return kInvalidArg;
    m->open = false;
    return kOk;
}

int CPhidgetManager_delete(void* manager)
{
    Fake& f = fake();
    std::lock_guard cb(f.callbacks);
    std::lock_guard lock(f.mutex);
    auto* m = static_cast<Manager*>(manager);
    if (!f.managers.erase(m))
        return kInvalidArg;
    delete m;
    return kOk;
}

int CPhidget_getDeviceType(void* h, const char** out)
{
    if (!out)
        return kInvalidArg;
    return onHandle(h, [out](Handle& hh) {
        *out = hh.className.c_str();
        return kOk;
    });
}

int CPhidget_getSerialNumber(void* h, int* out)
{
    if (!out)
        return kInvalidArg;
    return onHandle(h, [out](Handle& hh) {
        if (!hh.board || !hh.attached)
            return kNotAttached;
        *out = hh.board->serial;
        return kOk;
    });
}

int CPhidget_getDeviceVersion(void* h, int* out)
{
    if (!out)
        return kInvalidArg;
    return onHandle(h, [out](Handle& hh) {
        if (!hh.board || !hh.attached)
            return kNotAttached;
        *out = hh.board->version;
        return kOk;
    });
}

int CPhidget_set_OnAttach_Handler(void* h, DeviceHandler fn, void* ctx)
{
    return onHandle(h, [fn, ctx](Handle& hh) {
        hh.onAttach = fn;
        hh.attachCtx = ctx;
        return kOk;
    });
}

int CPhidget_set_OnDetach_Handler(void* h, DeviceHandler fn, void* ctx)
{
    return onHandle(h, [fn, ctx](Handle& hh) {
        hh.onDetach = fn;
        hh.detachCtx = ctx;
        return kOk;
    });
}

int CPhidget_set_OnError_Handler(void* h, ErrorHandler fn, void* ctx)
{
    return onHandle(h, [fn, ctx](Handle& hh) {
        hh.onError = fn;
        hh.errorCtx = ctx;
        return kOk;
    });
}

int CPhidget_open(void* h, int serial)
{
    const int code = onHandle(h, [serial](Handle& hh) {
        if (hh.listing)
            return kInvalidArg;
        hh.wantSerial = serial;
        hh.open = true;
        return kOk;
    });
    if (code == kOk) {
        auto* handle = static_cast<Handle*>(h);
        fake().schedule(0.001, [handle] { runDevice(handle, true); });
    }
    return code;
}

int CPhidget_close(void* h)
{
    Fake& f = fake();
    std::lock_guard cb(f.callbacks);
    return onHandle(h, [](Handle& hh) {
        hh.open = false;
        hh.attached = false;
        hh.board = nullptr;
        return kOk;
    });
}

int CPhidget_delete(void* h)
{
    Fake& f = fake();
    std::lock_guard cb(f.callbacks);
    std::lock_guard lock(f.mutex);
    auto* handle = static_cast<Handle*>(h);
    if (!f.handles.erase(handle))
        return kInvalidArg;
    delete handle;
    return kOk;
}

int CPhidgetLED_create(void** h) { return create(h, "PhidgetLED"); }
int CPhidgetLED_getLEDCount(void* h, int* out) { return count(h, "PhidgetLED", out, &Board::outputs); }
int CPhidgetLED_setDiscreteLED(void* h, int index, int brightness)
{
    return write(h, "PhidgetLED", "setDiscreteLED", index, std::to_string(brightness), [=](const Board& b) {
        if (index < 0 || index >= b.outputs)
            return kOutOfBounds;
        return brightness < 0 || brightness > 100 ? kInvalidArg : kOk;
    });
}

int CPhidgetInterfaceKit_create(void** h) { return create(h, "PhidgetInterfaceKit"); }
int CPhidgetInterfaceKit_getOutputCount(void* h, int* out)
{
    return count(h, "PhidgetInterfaceKit", out, &Board::outputs);
}
int CPhidgetInterfaceKit_setOutputState(void* h, int index, int state)
{
    return write(h, "PhidgetInterfaceKit", "setOutputState", index, state ? "1" : "0",
                 [=](const Board& b) { return index < 0 || index >= b.outputs ? kOutOfBounds : kOk; });
}

int CPhidgetTextLCD_create(void** h) { return create(h, "PhidgetTextLCD"); }
int CPhidgetTextLCD_getRowCount(void* h, int* out) { return count(h, "PhidgetTextLCD", out, &Board::rows); }
int CPhidgetTextLCD_getColumnCount(void* h, int* out) { return count(h, "PhidgetTextLCD", out, &Board::columns); }
int CPhidgetTextLCD_setDisplayString(void* h, int row, char* s)
{
    return text(h, "PhidgetTextLCD", "setDisplayString", row, s);
}
int CPhidgetTextLCD_setBrightness(void* h, int v)
{
    return write(h, "PhidgetTextLCD", "setBrightness", -1, std::to_string(v),
                 [v](const Board&) { return v < 0 || v > 255 ? kInvalidArg : kOk; });
}
int CPhidgetTextLCD_setBacklight(void* h, int on) { return write(h, "PhidgetTextLCD", "setBacklight", -1, on ? "1" : "0"); }
int CPhidgetTextLCD_setCursorOn(void* h, int on) { return write(h, "PhidgetTextLCD", "setCursorOn", -1, on ? "1" : "0"); }

int CPhidgetTextLED_create(void** h) { return create(h, "PhidgetTextLED"); }
int CPhidgetTextLED_getRowCount(void* h, int* out) { return count(h, "PhidgetTextLED", out, &Board::rows); }
int CPhidgetTextLED_getColumnCount(void* h, int* out) { return count(h, "PhidgetTextLED", out, &Board::columns); }
int CPhidgetTextLED_setDisplayString(void* h, int row, char* s)
{
    return text(h, "PhidgetTextLED", "setDisplayString", row, s);
}
int CPhidgetTextLED_setBrightness(void* h, int v)
{
    return write(h, "PhidgetTextLED", "setBrightness", -1, std::to_string(v),
                 [v](const Board&) { return v < 0 || v > 100 ? kInvalidArg : kOk; });
}

int CPhidgetServo_create(void** h) { return create(h, "PhidgetServo"); }
int CPhidgetServo_getMotorCount(void* h, int* out) { return count(h, "PhidgetServo", out, &Board::motors); }
int CPhidgetServo_setPosition(void* h, int index, double position)
{
    return write(h, "PhidgetServo", "setPosition", index, number(position), [=](const Board& b) {
        if (index < 0 || index >= b.motors)
            return kOutOfBounds;
        return !(position >= -23.0 && position <= 233.0) ? kInvalidArg : kOk;
    });
}
int CPhidgetServo_setEngaged(void* h, int index, int on)
{
    return write(h, "PhidgetServo", "setEngaged", index, on ? "1" : "0",
                 [=](const Board& b) { return index < 0 || index >= b.motors ? kOutOfBounds : kOk; });
}

// ---- Test controls ----

int fakePhidget21_setBoards(const char* description)
{
    const devices::DescriptionResult d = devices::parseDescription(description ? description : "");
    if (!d.ok())
        return kInvalidArg;
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    f.boards.clear();
    for (const devices::BoardSpec& spec : d.boards)
        f.boards.push_back(makeBoard(spec));
    return kOk;
}

void fakePhidget21_plug(std::int32_t serial, int present)
{
    fake().schedule(0.0, [serial, present] { plug(serial, present != 0); });
}

void fakePhidget21_error(std::int32_t serial, int code, const char* description)
{
    std::string t = description ? description : "";
    fake().schedule(0.0, [serial, code, t] { failBoard(serial, code, t); });
}

void fakePhidget21_failWrites(std::int32_t serial, int code)
{
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    if (code == 0)
        f.failWrites.erase(serial);
    else
        f.failWrites[serial] = code;
}

std::size_t fakePhidget21_takeCalls(char* buffer, std::size_t size)
{
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    std::string all;
    for (const std::string& c : f.calls)
        all += c + "\n";
    if (!buffer || size <= all.size())
        return all.size() + 1;
    std::memcpy(buffer, all.c_str(), all.size() + 1);
    f.calls.clear();
    return all.size() + 1;
}

int fakePhidget21_openDevices()
{
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    return static_cast<int>(
        std::count_if(f.handles.begin(), f.handles.end(), [](const Handle* h) { return !h->listing && h->open; }));
}

}  // extern "C"
