// A stand-in for libphidget22.so.0, built for the tests: the exports the station calls, with the
// vendor's signatures, and boards that attach, detach and fail as scripted. Like the real library
// it calls every handler on a thread of its own, a little after the call that caused it.
//
// Scripted from the environment (see devices/fake_vendor_library.h), with the prefix FAKE_PHIDGET22:
// boards such as PhidgetLED@101,PhidgetInterfaceKit@102,PhidgetTextLCD@301,PhidgetServo:4@401; a
// record line per write call (see write()) and per board unplugged or plugged in ("unplug SERIAL",
// "plug SERIAL"); and from a test in the same process through the fakePhidget22_* exports below.
#include "devices/fake_vendor_library.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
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
struct Handle : devices::fake::FakeHandle<Board, ChannelHandler, ErrorHandler> {
    int channelClass = 0;
    // Listing: the channel's identity.
    const Board* board = nullptr;
    int channel = -1;
    // Opened channels: what they ask for besides the serial.
    int wantChannel = -1;
    int wantHubPort = -1;
};

struct Manager : devices::fake::FakeManager<ManagerAttach> {
    ManagerAttach onDetach = nullptr;
    void* detachCtx = nullptr;
};

// Every handle and board of the fake, under the library's mutex. Handlers run on the library's
// thread with `callbacks` held.
struct Fake : devices::fake::FakeBoards<Fake, Board, Handle, Manager> {
    Fake();
    ~Fake() { stop(); }

    static bool matches(const Handle& h, const Board& b);
    // One attach handler call per channel.
    void list(Manager* m, const Board& board);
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

bool Fake::matches(const Handle& h, const Board& b)
{
    if (!b.present || (h.wantSerial >= 0 && h.wantSerial != b.serial))
        return false;
    return std::any_of(b.channels.begin(), b.channels.end(), [&h](const ChannelSpec& c) {
        return c.channelClass == h.channelClass && (h.wantChannel < 0 || h.wantChannel == c.index);
    });
}

void Fake::list(Manager* m, const Board& board)
{
    for (const ChannelSpec& c : board.channels) {
        Handle listing;
        listing.listing = true;
        listing.channelClass = c.channelClass;
        listing.board = &board;
        listing.channel = c.index;
        if (!lend(m, board, listing, [m, &listing](ManagerAttach fn, void* ctx) { fn(m, ctx, &listing); }))
            return;
    }
}

Fake::Fake() : FakeBoards("FAKE_PHIDGET22")
{
    for (const devices::BoardSpec& spec : scriptedBoards)
        boards.push_back(makeBoard(spec));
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

// One write call: checks the handle, waits as long as a USB round trip, records
//   CALL SERIAL CHANNEL VALUE
// (VALUE last, a text as it was given) and gives the board's answer.
int write(void* handle, int channelClass, const char* call, const std::string& value)
{
    return fake().write(
        handle, {kInvalidArg, kWrongDevice, kNotAttached},
        [channelClass](const Handle& h) { return h.channelClass == channelClass; }, call,
        [](const Handle& h) { return h.wantChannel < 0 ? 0 : h.wantChannel; }, value, [](const Handle&) { return kOk; });
}

int create(void** out, int channelClass)
{
    if (!out)
        return kInvalidArg;
    auto* h = new Handle;
    h->channelClass = channelClass;
    return fake().addHandle(h, out);
}

int destroy(void** handle)
{
    if (!handle || !*handle || !fake().dropHandle(static_cast<Handle*>(*handle)))
        return kInvalidArg;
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
    return fake().addManager(manager);
}

int PhidgetManager_delete(void** manager)
{
    if (!manager || !*manager || !fake().dropManager(static_cast<Manager*>(*manager)))
        return kInvalidArg;
    *manager = nullptr;
    return kOk;
}

int PhidgetManager_setOnAttachHandler(void* manager, ManagerAttach fn, void* ctx)
{
    return fake().setManagerAttach(static_cast<Manager*>(manager), fn, ctx) ? kOk : kInvalidArg;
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
    // The timeline reads only the serials.
    const auto spec = [](const Board& b) { return devices::BoardSpec{"PhidgetLED", b.serial, 0, 1.0f}; };
    return fake().openManager(static_cast<Manager*>(manager), spec, 0x1001) ? kOk : kInvalidArg;
}

int PhidgetManager_close(void* manager)
{
    return fake().closeManager(static_cast<Manager*>(manager)) ? kOk : kInvalidArg;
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
        fake().schedule(0.001, [handle] { fake().run(handle, true); });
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
    return write(h, kChDigitalOutput, "setDutyCycle", devices::fake::recordedNumber(duty));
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
    return write(h, kChLcd, "setBacklight", devices::fake::recordedNumber(level));
}
int PhidgetLCD_setCursorOn(void* h, int on) { return write(h, kChLcd, "setCursorOn", on ? "1" : "0"); }

int PhidgetRCServo_create(void** h) { return create(h, kChRcServo); }
int PhidgetRCServo_delete(void** h) { return destroy(h); }
int PhidgetRCServo_setTargetPosition(void* h, double position)
{
    return write(h, kChRcServo, "setTargetPosition", devices::fake::recordedNumber(position));
}
int PhidgetRCServo_setEngaged(void* h, int on)
{
    return write(h, kChRcServo, "setEngaged", on ? "1" : "0");
}

// ---- Test controls ----

// fakePhidget22_setBoards(description): the boards (a --devices description), present, nothing
// scripted; _plug(serial, 0 or 1) and _error(serial, code, text): the handlers run on the
// library's thread, soon; _failWrites(serial, code): every write to the board gives the code (0:
// they work again); _setCallMicros; _takeCalls(buffer, size): the recorded calls, one per line;
// _openHandles(): the handles opened and not closed.
DEVICES_FAKE_TEST_CONTROLS(fakePhidget22, kInvalidArg)

}  // extern "C"
