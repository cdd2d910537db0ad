// C++ view of libepicio's recorded calls, for tests and the virtual device panel.
#pragma once

#include "epicio/epicio.h"

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

namespace epicio {

enum class CallKind : std::int32_t {
    OpenDevice = EPICIO_OPEN_DEVICE,
    SendPH = EPICIO_SEND_PH,
    CloseDevice = EPICIO_CLOSE_DEVICE,
};

struct Call {
    CallKind kind{};
    std::int32_t argument = 0;  // device number (OpenDevice) or handle (SendPH, CloseDevice)
    std::int32_t pigeonhole = 0;
    std::array<std::uint8_t, 4> bytes{};
    std::int32_t result = 0;

    friend bool operator==(const Call&, const Call&) = default;
};

// The call as its EPICIO_LOG line ("SendPH 1 5 5 0 0 0 -> 0"), so test failures read like the log.
inline std::ostream& operator<<(std::ostream& out, const Call& c)
{
    switch (c.kind) {
    case CallKind::OpenDevice:
        return out << "OpenDevice " << c.argument << " -> " << c.result;
    case CallKind::SendPH:
        return out << "SendPH " << c.argument << ' ' << c.pigeonhole << ' ' << unsigned{c.bytes[0]} << ' '
                   << unsigned{c.bytes[1]} << ' ' << unsigned{c.bytes[2]} << ' ' << unsigned{c.bytes[3]} << " -> "
                   << c.result;
    case CallKind::CloseDevice:
        return out << "CloseDevice " << c.argument << " -> " << c.result;
    }
    return out << "call of kind " << static_cast<std::int32_t>(c.kind);
}

inline Call openDevice(std::int32_t device, std::int32_t result)
{
    return {CallKind::OpenDevice, device, 0, {}, result};
}
inline Call sendPH(std::int32_t handle, std::int32_t pigeonhole, std::array<std::uint8_t, 4> bytes,
                   std::int32_t result)
{
    return {CallKind::SendPH, handle, pigeonhole, bytes, result};
}
inline Call closeDevice(std::int32_t handle, std::int32_t result)
{
    return {CallKind::CloseDevice, handle, 0, {}, result};
}

// Every call held by the card, oldest first.
inline std::vector<Call> recordedCalls()
{
    std::vector<Call> calls;
    const std::size_t n = epicio_test_call_count();
    calls.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        epicio_call c{};
        if (!epicio_test_call(i, &c)) break;
        calls.push_back({static_cast<CallKind>(c.kind), c.argument, c.pigeonhole,
                         {c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]}, c.result});
    }
    return calls;
}

// Only the calls of one kind, oldest first.
inline std::vector<Call> recordedCalls(CallKind kind)
{
    std::vector<Call> all = recordedCalls();
    std::vector<Call> some;
    for (const Call& c : all)
        if (c.kind == kind) some.push_back(c);
    return some;
}

inline void reset() { epicio_test_reset(); }

inline std::optional<std::array<std::uint8_t, 4>> pigeonhole(std::int32_t number)
{
    std::array<std::uint8_t, 4> b{};
    if (!epicio_pigeonhole(number, b.data())) return std::nullopt;
    return b;
}

}  // namespace epicio
