// A stand-in for libphidget22.so.0, built for the tests: the exports the station calls, with the
// vendor's signatures, and boards that attach, detach and fail as scripted. Like the real library
// it calls every handler on a thread of its own, a little after the call that caused it.
//
// Scripted from the environment, for a whole program under test:
//   FAKE_PHIDGET22_BOARDS   boards as mondrel's --devices describes virtual ones
//                           (PhidgetLED@101,PhidgetInterfaceKit@102,PhidgetTextLCD@301,PhidgetServo:4@401)
//   FAKE_PHIDGET22_EVENTS   SECONDS:ACTION:SERIAL after the manager opens (attach, detach, error)
//   FAKE_PHIDGET22_RECORD   a file that gets one line per write call (see write()), and one per
//                           board unplugged or plugged in ("unplug SERIAL", "plug SERIAL")
//   FAKE_PHIDGET22_CALL_US  how long every write call takes, in microseconds
// and from a test in the same process through the fakePhidget22_* exports below.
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
constexpr int kInvalidArg = 0x15;
constexpr int kNotAttached = 0x34;
constexpr int kOutOfBounds = 0x0E;  // hypothetical value in the fake only
constexpr int kWrongDevice = 0x11;

constexpr int kChDigitalOutput = 6;
constexpr int kChLcd = 11;
constexpr int kChRcServo = 22;
constexpr int kDevInterfaceKit = 9;
constexpr int kDevLed = 11;
constexpr int kDevServo = 16;
constexpr int kDevTextLcd = 20;

using ManagerAttach = void (*)(void* manager, void* ctx, void* channel);
using ChannelHandler = void (*)(void* channel, void* ctx);
using ErrorHandler = void (*)(void* channel, void* ctx, int code, const char* description);

struct ChannelSpec {
    int channelClass;
    int index;
};

struct Board {
    std::int32_t serial = 0;
    int deviceClass = 0;
    int version = 0;
    bool present = true;
    std::vector<ChannelSpec> channels;
};

// A channel as the program holds it (created, opened), or as the manager lends it for the length
// of one attach handler (listing).
struct Handle {
    bool listing = false;
    int channelClass = 0;
    // Listing: the channel's identity.
    const Board* board = nullptr;
    int channel = -1;
    // Opened channels: what they ask for.
    std::int32_t wantSerial = -1;
    int wantChannel = -1;
    int wantHubPort = -1;
    bool open = false;
    bool attached = false;
    const Board* matched = nullptr;
    ChannelHandler onAttach = nullptr;
    void* attachCtx = nullptr;
    ChannelHandler onDetach = nullptr;
    void* detachCtx = nullptr;
    ErrorHandler onError = nullptr;
    void* errorCtx = nullptr;
    bool engaged = false;
};

struct Manager {
    ManagerAttach onAttach = nullptr;
    void* attachCtx = nullptr;
    ManagerAttach onDetach = nullptr;
    void* detachCtx = nullptr;
    bool open = false;
};

struct Task {
    std::chrono::steady_clock::time_point due;
    std::uint64_t order;
    std::function<void()> run;
};

// Everything of the fake. Handlers run on `worker` with `callbacks` held, so a close waits for a
// handler of its channel that is running.
struct Fake {
    std::mutex mutex;  // every field below
    std::condition_variable wake;
    std::vector<Task> tasks;
    std::uint64_t taskOrder = 0;
    std::recursive_mutex callbacks;
    std::thread worker;
    bool stopping = false;

    std::vector<Board> boards;
    std::set<Handle*> handles;
    std::set<Manager*> managers;
    std::vector<std::string> calls;
    std::map<std::int32_t, int> failWrites;  // serial -> code every write gets
    std::atomic<int> callMicros{0};
    std::ofstream record;
    std::string events;
    std::thread::id workerId;

    Fake();
    ~Fake();
    void schedule(double afterSeconds, std::function<void()> run);
    void loop();
};

Board makeBoard(const devices::BoardSpec& spec)
{
    Board b;
    b.serial = spec.serial;
    b.version = static_cast<int>(spec.version * 100.0f + 0.5f);
    auto outputs = [&b](int n) {
        for (int i = 0; i < n; ++i)
            b.channels.push_back({kChDigitalOutput, i});
    };
    if (spec.className == "PhidgetLED") {
        b.deviceClass = kDevLed;
        outputs(64);
    } else if (spec.className == "PhidgetInterfaceKit") {
        b.deviceClass = kDevInterfaceKit;
        outputs(16);
    } else if (spec.className == "PhidgetTextLCD") {
        // The LCD and the board's own eight outputs, as a TextLCD with an InterfaceKit has.
        b.deviceClass = kDevTextLcd;
        b.channels.push_back({kChLcd, 0});
        outputs(8);
    } else if (spec.className == "PhidgetServo") {
        b.deviceClass = kDevServo;
        for (int i = 0; i < spec.motors; ++i)
            b.channels.push_back({kChRcServo, i});
    } else {
        b.deviceClass = 0;  // not a board Phidget22 lists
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
    if (!b.present || (h.wantSerial >= 0 && h.wantSerial != b.serial))
        return false;
    return std::any_of(b.channels.begin(), b.channels.end(), [&h](const ChannelSpec& c) {
        return c.channelClass == h.channelClass && (h.wantChannel < 0 || h.wantChannel == c.index);
    });
}

// Handlers: called on the worker with the fake unlocked and `callbacks` held.
void runChannel(Handle* h, bool attach)
{
    Fake& f = fake();
    std::lock_guard cb(f.callbacks);
    ChannelHandler fn = nullptr;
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
            h->matched = found;
        }
        h->attached = attach;
        if (!attach)
            h->engaged = false;
        fn = attach ? h->onAttach : h->onDetach;
        ctx = attach ? h->attachCtx : h->detachCtx;
    }
    if (fn)
        fn(h, ctx);
}

void listChannels(Manager* m, const Board& board)
{
    Fake& f = fake();
    for (const ChannelSpec& c : board.channels) {
        std::lock_guard cb(f.callbacks);
        Handle listing;
        listing.listing = true;
        listing.channelClass = c.channelClass;
        listing.board = &board;
        listing.channel = c.index;
        ManagerAttach fn = nullptr;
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
            fn(m, ctx, &listing);
        std::lock_guard lock(f.mutex);
        f.handles.erase(&listing);
    }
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
        // In the record too, so a reader can tell the writes before an unplug from those after.
        const std::string line = std::string(present ? "plug " : "unplug ") + std::to_string(serial);
        f.calls.push_back(line);
        if (f.record.is_open()) {
            f.record << line << '\n';
            f.record.flush();
        }
        managers.assign(f.managers.begin(), f.managers.end());
        for (Handle* h : f.handles)
            if (!h->listing && h->open && (present ? matches(*h, *board) : h->matched == board))
                opened.push_back(h);
    }
    if (present)
        for (Manager* m : managers)
            listChannels(m, *board);
    for (Handle* h : opened)
        runChannel(h, present);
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
            if (!h->listing && h->attached && h->matched && h->matched->serial == serial && h->onError) {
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
    if (const char* boardsText = std::getenv("FAKE_PHIDGET22_BOARDS")) {
        const devices::DescriptionResult d = devices::parseDescription(boardsText);
        for (const devices::BoardSpec& spec : d.boards)
            boards.push_back(makeBoard(spec));
        if (const char* eventsText = std::getenv("FAKE_PHIDGET22_EVENTS"))
            events = eventsText;
    }
    if (const char* path = std::getenv("FAKE_PHIDGET22_RECORD"))
        record.open(path, std::ios::out | std::ios::trunc);
    if (const char* us = std::getenv("FAKE_PHIDGET22_CALL_US"))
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
    {
        std::lock_guard lock(mutex);
        workerId = std::this_thread::get_id();
    }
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

const Board* boardOfHandle(Handle* h) { return h->listing ? h->board : h->matched; }

int identity(void* handle, const std::function<void(Handle&, const Board&)>& read)
{
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    auto* h = static_cast<Handle*>(handle);
    if (!f.handles.count(h))
        return kInvalidArg;
    const Board* b = boardOfHandle(h);
    if (!b)
        return kNotAttached;
    read(*h, *b);
    return kOk;
}

std::string number(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// One write call: checks the handle, waits as long as a USB round trip, records
//   CALL SERIAL CHANNEL VALUE
// (VALUE last, a text as it was given) and gives the board's answer.
int write(void* handle, int channelClass, const char* call, const std::string& value,
          const std::function<int(Handle&)>& apply = {})
{
    Fake& f = fake();
    if (const int us = f.callMicros.load(); us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    std::lock_guard lock(f.mutex);
    auto* h = static_cast<Handle*>(handle);
    if (!f.handles.count(h) || h->listing)
        return kInvalidArg;
    if (h->channelClass != channelClass)
        return kWrongDevice;
    if (!h->open || !h->attached || !h->matched)
        return kNotAttached;
    const auto failing = f.failWrites.find(h->matched->serial);
    int code = failing != f.failWrites.end() ? failing->second : kOk;
    if (code == kOk && apply)
        code = apply(*h);
    std::string line = std::string(call) + " " + std::to_string(h->matched->serial) + " " +
                       std::to_string(h->wantChannel < 0 ? 0 : h->wantChannel) + " " + value;
    if (code != kOk)
        line += " !" + std::to_string(code);
    if (std::this_thread::get_id() == f.workerId)
        line += " @library-thread";
    f.calls.push_back(line);
    if (f.record.is_open()) {
        f.record << line << '\n';
        f.record.flush();
    }
    return code;
}

int create(void** out, int channelClass)
{
    if (!out)
        return kInvalidArg;
    auto* h = new Handle;
    h->channelClass = channelClass;
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    f.handles.insert(h);
    *out = h;
    return kOk;
}

int destroy(void** handle)
{
    if (!handle || !*handle)
        return kInvalidArg;
    Fake& f = fake();
    std::lock_guard cb(f.callbacks);
    std::lock_guard lock(f.mutex);
    auto* h = static_cast<Handle*>(*handle);
    if (!f.handles.erase(h))
        return kInvalidArg;
    delete h;
    *handle = nullptr;
    return kOk;
}

template <typename F>
int onHandle(void* handle, F&& change)
{
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    auto* h = static_cast<Handle*>(handle);
    if (!f.handles.count(h) || h->listing)
        return kInvalidArg;
    change(*h);
    return kOk;
}

}  // namespace

extern "C" {

// ---- The vendor's calls ----

int Phidget_getErrorDescription(int code, const char** description)
{
    if (!description)
        return kInvalidArg;
    switch (code) {
    case kOk:
        *description = "No error";
        return kOk;
    case kNotAttached:
        *description = "Not Attached";
        return kOk;
    case kInvalidArg:
        *description = "Invalid Argument";
        return kOk;
    case kOutOfBounds:
        *description = "Out of Bounds";
        return kOk;
    case kWrongDevice:
        *description = "Wrong Device";
        return kOk;
    default:
        *description = "Unknown error";
        return kOk;
    }
}

int PhidgetNet_addServer(const char* name, const char* address, int port, const char*, int)
{
    if (!name || !address || port <= 0)
        return kInvalidArg;
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    f.calls.push_back(std::string("addServer ") + address + " " + std::to_string(port));
    return kOk;
}

int PhidgetManager_create(void** manager)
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

int PhidgetManager_delete(void** manager)
{
    if (!manager || !*manager)
        return kInvalidArg;
    Fake& f = fake();
    std::lock_guard cb(f.callbacks);
    std::lock_guard lock(f.mutex);
    auto* m = static_cast<Manager*>(*manager);
    if (!f.managers.erase(m))
        return kInvalidArg;
    delete m;
    *manager = nullptr;
    return kOk;
}

int PhidgetManager_setOnAttachHandler(void* manager, ManagerAttach fn, void* ctx)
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

int PhidgetManager_setOnDetachHandler(void* manager, ManagerAttach fn, void* ctx)
{
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    auto* m = static_cast<Manager*>(manager);
    if (!f.managers.count(m))
        return kInvalidArg;
    m->onDetach = fn;
    m->detachCtx = ctx;
    return kOk;
}

int PhidgetManager_open(void* manager)
{
    Fake& f = fake();
    std::string events;
    std::vector<devices::BoardSpec> specs;
    {
        std::lock_guard lock(f.mutex);
        auto* m = static_cast<Manager*>(manager);
        if (!f.managers.count(m))
            return kInvalidArg;
        m->open = true;
        events.swap(f.events);  // the script's timeline runs once, from the first manager's open
        for (const Board& b : f.boards)
            specs.push_back({"PhidgetLED", b.serial, 0, 1.0f});
    }
    auto* m = static_cast<Manager*>(manager);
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
            listChannels(m, *b);
    });
    if (!events.empty()) {
        const devices::TimelineResult timeline = devices::parseTimeline(events, specs);
        for (const devices::TimelineEvent& e : timeline.events)
            f.schedule(e.seconds, [e] {
                if (e.action == devices::DeviceAction::Error)
                    failBoard(e.serial, 0x1001, "Fake board error");
                else
                    plug(e.serial, e.action == devices::DeviceAction::Attach);
            });
    }
    return kOk;
}

int PhidgetManager_close(void* manager)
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

int Phidget_getDeviceSerialNumber(void* h, std::int32_t* out)
{
    return out ? identity(h, [out](Handle&, const Board& b) { *out = b.serial; }) : kInvalidArg;
}

int Phidget_getDeviceClass(void* h, int* out)
{
    return out ? identity(h, [out](Handle&, const Board& b) { *out = b.deviceClass; }) : kInvalidArg;
}

int Phidget_getChannelClass(void* h, int* out)
{
    return out ? identity(h, [out](Handle& hh, const Board&) { *out = hh.channelClass; }) : kInvalidArg;
}

int Phidget_getChannel(void* h, int* out)
{
    return out ? identity(h, [out](Handle& hh, const Board&) { *out = hh.listing ? hh.channel : hh.wantChannel; })
               : kInvalidArg;
}

int Phidget_getHubPort(void* h, int* out)
{
    return out ? identity(h, [out](Handle&, const Board&) { *out = 0; }) : kInvalidArg;
}

int Phidget_getIsHubPortDevice(void* h, int* out)
{
    return out ? identity(h, [out](Handle&, const Board&) { *out = 0; }) : kInvalidArg;
}

int Phidget_getDeviceVersion(void* h, int* out)
{
    return out ? identity(h, [out](Handle&, const Board& b) { *out = b.version; }) : kInvalidArg;
}

int Phidget_setDeviceSerialNumber(void* h, std::int32_t serial)
{
    return onHandle(h, [serial](Handle& hh) { hh.wantSerial = serial; });
}

int Phidget_setChannel(void* h, int channel)
{
    return onHandle(h, [channel](Handle& hh) { hh.wantChannel = channel; });
}

int Phidget_setHubPort(void* h, int port)
{
    return onHandle(h, [port](Handle& hh) { hh.wantHubPort = port; });
}

int Phidget_setOnAttachHandler(void* h, ChannelHandler fn, void* ctx)
{
    return onHandle(h, [fn, ctx](Handle& hh) {
        hh.onAttach = fn;
        hh.attachCtx = ctx;
    });
}

int Phidget_setOnDetachHandler(void* h, ChannelHandler fn, void* ctx)
{
    return onHandle(h, [fn, ctx](Handle& hh) {
        hh.onDetach = fn;
        hh.detachCtx = ctx;
    });
}

int Phidget_setOnErrorHandler(void* h, ErrorHandler fn, void* ctx)
{
    return onHandle(h, [fn, ctx](Handle& hh) {
        hh.onError = fn;
        hh.errorCtx = ctx;
    });
}

int Phidget_open(void* h)
{
    const int code = onHandle(h, [](Handle& hh) { hh.open = true; });
    if (code == kOk) {
        auto* handle = static_cast<Handle*>(h);
        fake().schedule(0.001, [handle] { runChannel(handle, true); });
    }
    return code;
}

int Phidget_close(void* h)
{
    Fake& f = fake();
    std::lock_guard cb(f.callbacks);  // no handler of this channel runs after the close
    return onHandle(h, [](Handle& hh) {
        hh.open = false;
        hh.attached = false;
        hh.matched = nullptr;
    });
}

int PhidgetDigitalOutput_create(void** h) { return create(h, kChDigitalOutput); }
int PhidgetDigitalOutput_delete(void** h) { return destroy(h); }
int PhidgetDigitalOutput_setDutyCycle(void* h, double duty)
{
    if (!(duty >= 0.0 && duty <= 1.0))
        return kInvalidArg;
    return write(h, kChDigitalOutput, "setDutyCycle", number(duty));
}
int PhidgetDigitalOutput_setState(void* h, int state)
{
    return write(h, kChDigitalOutput, "setState", state ? "1" : "0");
}

int PhidgetLCD_create(void** h) { return create(h, kChLcd); }
int PhidgetLCD_delete(void** h) { return destroy(h); }
int PhidgetLCD_writeText(void* h, int font, int x, int y, const char* text)
{
    if (!text || font <= 0 || x < 0 || x >= 20 || y < 0 || y >= 2)
        return kInvalidArg;
    return write(h, kChLcd, "writeText", std::to_string(y) + " " + text);
}
int PhidgetLCD_flush(void* h) { return write(h, kChLcd, "flush", ""); }
int PhidgetLCD_setBacklight(void* h, double level)
{
    if (!(level >= 0.0 && level <= 1.0))
        return kInvalidArg;
    return write(h, kChLcd, "setBacklight", number(level));
}
int PhidgetLCD_setCursorOn(void* h, int on) { return write(h, kChLcd, "setCursorOn", on ? "1" : "0"); }

int PhidgetRCServo_create(void** h) { return create(h, kChRcServo); }
int PhidgetRCServo_delete(void** h) { return destroy(h); }
int PhidgetRCServo_setTargetPosition(void* h, double position)
{
    return write(h, kChRcServo, "setTargetPosition", number(position));
}
int PhidgetRCServo_setEngaged(void* h, int on)
{
    return write(h, kChRcServo, "setEngaged", on ? "1" : "0", [on](Handle& hh) {
        hh.engaged = on != 0;
        return kOk;
    });
}

// ---- Test controls ----

// Replaces the boards (a --devices description); they are present, nothing is scripted.
int fakePhidget22_setBoards(const char* description)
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

// Unplugs (0) or plugs in (1) a board; the handlers run on the library's thread, soon.
void fakePhidget22_plug(std::int32_t serial, int present)
{
    fake().schedule(0.0, [serial, present] { plug(serial, present != 0); });
}

void fakePhidget22_error(std::int32_t serial, int code, const char* description)
{
    std::string text = description ? description : "";
    fake().schedule(0.0, [serial, code, text] { failBoard(serial, code, text); });
}

// Every write to the board gives `code` from now on (0: they work again).
void fakePhidget22_failWrites(std::int32_t serial, int code)
{
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    if (code == 0)
        f.failWrites.erase(serial);
    else
        f.failWrites[serial] = code;
}

void fakePhidget22_setCallMicros(int micros) { fake().callMicros = micros; }

// The recorded calls, one per line, and forgets them.
std::size_t fakePhidget22_takeCalls(char* buffer, std::size_t size)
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

// Channels opened and not closed: what a program still holds.
int fakePhidget22_openChannels()
{
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    return static_cast<int>(std::count_if(f.handles.begin(), f.handles.end(),
                                          [](const Handle* h) { return !h->listing && h->open; }));
}

}  // extern "C"
