// libnestwire: one table of channels and the registers behind every export.
//
// The exports are thin: each names its row of a table and calls one of a handful of operations
// (store a value, store a pigeonhole, send a channel, send a light word, set a gear state). The 23
// plain channels come from channels.def, so their 69 exports are generated from one line each.
#include "nestwire/nestwire.h"

#include "epicio/epicio.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

// ---- The tables ------------------------------------------------------------------------------------

enum class Scaling { Plain, Hundredfold, Hundreds };

enum class Channel : std::size_t {
#define NESTWIRE_CHANNEL(name, scaling) name,
#include "nestwire/channels.def"
#undef NESTWIRE_CHANNEL
};

constexpr Scaling kScaling[] = {
#define NESTWIRE_CHANNEL(name, scaling) Scaling::scaling,
#include "nestwire/channels.def"
#undef NESTWIRE_CHANNEL
};
constexpr std::size_t kChannelCount = std::size(kScaling);
static_assert(kChannelCount == 23, "the adapter has 23 plain channels");

// Pigeonhole-only registers: the two derived channels and the three light words.
enum class Slot : std::size_t { IntWing, IntRes, LB, LB2, LB3, Count };

enum class Gear : std::size_t { Nose, Left, Right, Count };
constexpr std::int32_t kGearBit[] = {1, 2, 4};  // by Gear
static_assert(std::size(kGearBit) == static_cast<std::size_t>(Gear::Count));

constexpr std::int32_t kOpenDeviceNumber = 1;  // OpenEpic always opens device 1
constexpr std::int32_t kNoHandle = -1;         // the handle before the first open and after a close
constexpr std::int32_t kGearPigeonhole = 5;

// Wing-fuel step: 0 up to kWingEmpty, then n - kWingEmpty, capped at kWingFull.
constexpr std::int32_t kWingEmpty = 48;
constexpr std::int32_t kWingFull = 11;
// Reservoir value: the total fuel in hundreds, capped at kReservoirFull (no lower bound).
constexpr std::int32_t kReservoirFull = 9;

// ---- The registers: process-wide, constant-initialised, so loading runs no code ----------------------

struct Register {
    std::int32_t value = 0;
    std::int32_t pigeonhole = 0;
};

struct State {
    std::int32_t handle = kNoHandle;
    std::array<Register, kChannelCount> channels{};
    std::array<std::int32_t, static_cast<std::size_t>(Slot::Count)> slots{};
    std::array<std::int32_t, static_cast<std::size_t>(Gear::Count)> gear{};
};

constinit State g_state;

Register& reg(Channel c) { return g_state.channels[static_cast<std::size_t>(c)]; }
std::int32_t& slot(Slot s) { return g_state.slots[static_cast<std::size_t>(s)]; }
std::int32_t& gear(Gear g) { return g_state.gear[static_cast<std::size_t>(g)]; }

// ---- The operations ------------------------------------------------------------------------------------

std::int32_t scaled(Scaling scaling, std::int32_t v)
{
    switch (scaling) {
    case Scaling::Plain:
        return v;
    case Scaling::Hundredfold:
        // A 32-bit product; beyond the 32-bit range it wraps (two's complement) rather than being
        // undefined. The station passes degrees, far inside the range.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) * 100u);
    case Scaling::Hundreds:
        // Always within the 32-bit range, so the truncating conversion is exact.
        return static_cast<std::int32_t>((static_cast<double>(v) + 0.5) * 0.01);
    }
    return v;
}

std::int32_t lowByte(std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) & 0xFFu); }

// One byte to a pigeonhole, bytes 1 to 3 zero; the vendor's result unchanged.
std::int32_t sendByte(std::int32_t pigeonhole, std::int32_t value)
{
    return SendPH(g_state.handle, pigeonhole, lowByte(value), 0, 0, 0);
}

std::int32_t storeValue(Channel c, std::int32_t v)
{
    reg(c).value = scaled(kScaling[static_cast<std::size_t>(c)], v);
    return v;
}

std::int32_t storePigeonhole(Channel c, std::int32_t p)
{
    reg(c).pigeonhole = p;
    return p;
}

std::int32_t storePigeonhole(Slot s, std::int32_t p)
{
    slot(s) = p;
    return p;
}

std::int32_t sendChannel(Channel c) { return sendByte(reg(c).pigeonhole, reg(c).value); }

std::int32_t wingFuelStep(std::int32_t hundreds)
{
    if (hundreds <= kWingEmpty) return 0;
    if (hundreds - kWingEmpty >= kWingFull) return kWingFull;
    return hundreds - kWingEmpty;
}

std::int32_t reservoirValue(std::int32_t hundreds) { return hundreds < kReservoirFull ? hundreds : kReservoirFull; }

// The word as four bytes, little-endian; returns the word, not the vendor's result.
std::int32_t sendWord(Slot s, std::int32_t w)
{
    const auto u = static_cast<std::uint32_t>(w);
    SendPH(g_state.handle, slot(s), static_cast<std::int32_t>(u & 0xFFu), static_cast<std::int32_t>((u >> 8) & 0xFFu),
           static_cast<std::int32_t>((u >> 16) & 0xFFu), static_cast<std::int32_t>(u >> 24));
    return w;
}

// The float truncated toward zero. Not-a-number stores 0 and values beyond the 32-bit range store
// its nearest end, where C++ would leave the conversion undefined; neither equals 1, so the gear byte
// is the same as for any other state that is not 1.
std::int32_t truncated(float x)
{
    if (std::isnan(x)) return 0;
    const double t = std::trunc(static_cast<double>(x));
    if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(t);
}

std::int32_t setGear(Gear g, float x)
{
    gear(g) = truncated(x);
    return 0;
}

std::int32_t gearByte()
{
    std::int32_t byte = 0;
    for (std::size_t g = 0; g < static_cast<std::size_t>(Gear::Count); ++g)
        if (g_state.gear[g] == 1) byte += kGearBit[g];
    return byte;
}

}  // namespace

// ---- The exports ----------------------------------------------------------------------------------------

extern "C" {

int32_t OpenEpic(void)
{
    if (g_state.handle <= 0) g_state.handle = OpenDevice(kOpenDeviceNumber);
    return g_state.handle >= 1 ? 1 : 0;
}

int32_t CloseEpic(void)
{
    if (g_state.handle > 0) {
        CloseDevice(g_state.handle);
        g_state.handle = kNoHandle;
    }
    return g_state.handle < 1 ? 1 : 0;
}

#define NESTWIRE_CHANNEL(name, scaling)                                                  \
    int32_t name##CallRet(int32_t v) { return storeValue(Channel::name, v); }            \
    int32_t name##PHCallRet(int32_t p) { return storePigeonhole(Channel::name, p); }     \
    int32_t Send##name##PH(void) { return sendChannel(Channel::name); }
#include "nestwire/channels.def"
#undef NESTWIRE_CHANNEL

int32_t INTWINGPHCallRet(int32_t p) { return storePigeonhole(Slot::IntWing, p); }
int32_t INTRESPHCallRet(int32_t p) { return storePigeonhole(Slot::IntRes, p); }
int32_t SendINTWINGPH(void) { return sendByte(slot(Slot::IntWing), wingFuelStep(reg(Channel::INTERNAL).value)); }
int32_t SendFUELRESPH(void) { return sendByte(slot(Slot::IntRes), reservoirValue(reg(Channel::TOTAL).value)); }

int32_t LBPHCallRet(int32_t p) { return storePigeonhole(Slot::LB, p); }
int32_t LB2PHCallRet(int32_t p) { return storePigeonhole(Slot::LB2, p); }
int32_t LB3PHCallRet(int32_t p) { return storePigeonhole(Slot::LB3, p); }
int32_t SendLBPH(int32_t w) { return sendWord(Slot::LB, w); }
int32_t SendLB2PH(int32_t w) { return sendWord(Slot::LB2, w); }
int32_t SendLB3PH(int32_t w) { return sendWord(Slot::LB3, w); }

int32_t SendNoseGear(float x) { return setGear(Gear::Nose, x); }
int32_t SendLeftGear(float x) { return setGear(Gear::Left, x); }
int32_t SendRightGear(float x) { return setGear(Gear::Right, x); }
int32_t SendGearTrans(void) { return sendByte(kGearPigeonhole, gearByte()); }

}  // extern "C"
