// A stand-in for libphidget21.so.0, built for the tests: the exports the station calls, with the
// vendor's signatures, and boards that attach, detach and fail as scripted. Like the real library
// it calls every handler on a thread of its own, a little after the call that caused it.
//
// Scripted from the environment (see devices/fake_vendor_library.h), with the prefix FAKE_PHIDGET21:
// boards such as PhidgetLED@101,PhidgetTextLED@201,PhidgetServo:4@401; a record line per write
// call, CALL SERIAL INDEX VALUE (INDEX -1 for calls without one), and "unplug SERIAL" / "plug
// SERIAL"; and from a test in the same process through the fakePhidget21_* exports below.
#include "devices/fake_vendor_library.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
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
struct Handle : devices::fake::FakeHandle<Board, DeviceHandler, ErrorHandler> {
    std::string className;
    const Board* board = nullptr;  // listing: the device
};

using Manager = devices::fake::FakeManager<DeviceHandler>;

// Every handle and board of the fake, under the library's mutex. Handlers run on the library's
// thread with `callbacks` held.
struct Fake : devices::fake::FakeBoards<Fake, Board, Handle, Manager> {
    Fake();
    ~Fake() { stop(); }

    static bool matches(const Handle& h, const Board& b)
    {
        return b.present && b.className == h.className && (h.wantSerial < 0 || h.wantSerial == b.serial);
    }
    // One attach handler call for the device.
    void list(Manager* m, const Board& board);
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

void Fake::list(Manager* m, const Board& board)
{
    Handle listing;
    listing.listing = true;
    listing.className = board.className;
    listing.board = &board;
    listing.attached = true;
    lend(m, board, listing, [&listing](DeviceHandler fn, void* ctx) { fn(&listing, ctx); });
}

Fake::Fake() : FakeBoards("FAKE_PHIDGET21")
{
    for (const devices::BoardSpec& spec : scriptedBoards)
        boards.push_back(makeBoard(spec));
}

Fake& fake()
{
    static Fake instance;
    return instance;
}

const Board* boardOfHandle(const Handle& h) { return h.listing ? h.board : h.matched; }

// One write call: checks the handle and the board's range, waits as long as a USB round trip,
// records CALL SERIAL INDEX VALUE and gives the board's answer.
int write(void* handle, const char* className, const char* call, int index, const std::string& value,
          const std::function<int(const Board&)>& check = {})
{
    return fake().write(
        handle, {kInvalidArg, kWrongDevice, kNotAttached}, [className](const Handle& h) { return h.className == className; },
        call, [index](const Handle&) { return index; }, value,
        [&check](const Handle& h) { return check ? check(*h.matched) : kOk; });
}

int create(void** out, const char* className)
{
    if (!out)
        return kInvalidArg;
    auto* h = new Handle;
    h->className = className;
    return fake().addHandle(h, out);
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

// A number of the attached board behind `handle`; a null `className` takes a board of any class.
int count(void* handle, const char* className, int* out, int Board::*field)
{
    if (!out)
        return kInvalidArg;
    return onHandle(handle, [&](Handle& h) {
        if (className && h.className != className)
            return kWrongDevice;
        const Board* b = boardOfHandle(h);
        if (!h.attached || !b)
            return kNotAttached;
        *out = b->*field;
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
    return fake().addManager(manager);
}

int CPhidgetManager_set_OnAttach_Handler(void* manager, DeviceHandler fn, void* ctx)
{
    return fake().setManagerAttach(static_cast<Manager*>(manager), fn, ctx) ? kOk : kInvalidArg;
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
    const auto spec = [](const Board& b) { return devices::BoardSpec{b.className, b.serial, b.motors, 1.0f}; };
    return fake().openManager(static_cast<Manager*>(manager), spec, 0x9000) ? kOk : kInvalidArg;
}

int CPhidgetManager_close(void* manager)
{
    return fake().closeManager(static_cast<Manager*>(manager)) ? kOk : kInvalidArg;
}

int CPhidgetManager_delete(void* manager)
{
    return fake().dropManager(static_cast<Manager*>(manager)) ? kOk : kInvalidArg;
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

int CPhidget_getSerialNumber(void* h, int* out) { return count(h, nullptr, out, &Board::serial); }

int CPhidget_getDeviceVersion(void* h, int* out) { return count(h, nullptr, out, &Board::version); }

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
        fake().schedule(0.001, [handle] { fake().run(handle, true); });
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
        hh.matched = nullptr;
        return kOk;
    });
}

int CPhidget_delete(void* h) { return fake().dropHandle(static_cast<Handle*>(h)) ? kOk : kInvalidArg; }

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
    return write(h, "PhidgetServo", "setPosition", index, devices::fake::recordedNumber(position), [=](const Board& b) {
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

// fakePhidget21_setBoards(description): the boards (a --devices description), present, nothing
// scripted; _plug(serial, 0 or 1) and _error(serial, code, text): the handlers run on the
// library's thread, soon; _failWrites(serial, code): every write to the board gives the code (0:
// they work again); _setCallMicros; _takeCalls(buffer, size): the recorded calls, one per line;
// _openHandles(): the handles opened and not closed.
DEVICES_FAKE_TEST_CONTROLS(fakePhidget21, kInvalidArg)

}  // extern "C"
