#include "connection_cause.h"

#include <array>
#include <cstddef>

namespace station {

namespace {

// Each line is its opening, then the place, then its ending; the openings tell the lines apart.
struct CauseText {
    std::string_view opening;
    std::string_view ending;
};

constexpr std::array<CauseText, 12> kTexts{{
    {"Receiving flight data from ", ""},
    {"No data: nothing listens at ",
     " (connection refused); start tarvex there with \"Transmit TCP/IP\" ticked or --listen"},
    {"No data: cannot reach ", ""},
    {"No data: host name not found: ", ""},
    {"No data: cannot connect to ", ""},
    {"No data: the server closed the connection at ", "; select TCP/IP again to reconnect"},
    {"No data: tarvex answers at ", ", but the simulator is not running (no FalconSharedMemoryArea)"},
    {"No data: no session bus, so DCOM cannot reach tarvex", "; select TCP/IP, or run in a desktop session"},
    {"No data: no ", " on the session bus and none can be started; run tarvex, or register it once with "
                     "\"tarvex --regserver\""},
    {"No data: ", " made no object"},
    {"No data: ", " stopped answering (is tarvex stopped or hung?)"},
    {"No data: ", " left the bus (tarvex ended); waiting for it to come back"},
}};

}  // namespace

std::string causeLine(const Diagnosis& d)
{
    const CauseText& t = kTexts[static_cast<std::size_t>(d.cause)];
    std::string line(t.opening);
    if (d.cause != Cause::NoBus) line += d.where;
    line += t.ending;
    if (!d.detail.empty()) line += ": " + d.detail;
    return line;
}

bool isCauseLine(std::string_view line)
{
    for (const CauseText& t : kTexts)
        if (line.starts_with(t.opening)) return true;
    return false;
}

std::optional<std::string> CauseReport::update(const Diagnosis& now)
{
    const bool first = !m_last;
    if (!first && *m_last == now) return std::nullopt;
    const bool wasReceiving = !first && m_last->cause == Cause::Receiving;
    m_last = now;
    // Data from the start, or again from the same place: nothing ended that needs saying.
    if (now.cause == Cause::Receiving && (first || wasReceiving)) return std::nullopt;
    return causeLine(now);
}

}  // namespace station
