// Why the station has no flight data, said once: each cause gives one line when it starts, and
// one more when data flows again. The state texts of the message line and the status panel stay as
// they are; these lines go to stderr and the status bar's first panel beside them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace station {

enum class Cause {
    Receiving,          // data flows: the end of whatever went before
    Refused,            // TCP: nothing listens at the address and port
    Unreachable,        // TCP: no route to the host, or the network is down
    HostNotFound,       // TCP: the name does not resolve
    SocketFailed,       // TCP: any other failure; `detail` says which
    ClosedByServer,     // TCP: the server closed the connection
    SimulatorInactive,  // tarvex answers, and says the simulator is not running
    NoBus,              // DCOM: no session bus to reach tarvex through
    NoServer,           // DCOM: nobody owns Tarvex.clsFlightData and the bus cannot start it
    ObjectRefused,      // DCOM: the server would not make an object; `detail` says why
    NotAnswering,       // DCOM: the server's calls time out (stopped or hung)
    ServerLeft,         // DCOM: the server that made our object left the bus
};

struct Diagnosis {
    Cause cause = Cause::Receiving;
    std::string where;   // "127.0.0.1:1001", or the bus name
    std::string detail;  // the system's own words, where the cause has them

    bool operator==(const Diagnosis&) const = default;
};

// The line for a diagnosis, without a program prefix.
std::string causeLine(const Diagnosis& d);

// True for a line causeLine makes: lets a reader of stderr tell these apart from real faults.
bool isCauseLine(std::string_view line);

// Follows the diagnoses as they come and says when to write a line: at the first cause, at each
// change of cause, and once when data flows again after one. Data flowing from the start needs no
// line; the same cause seen again (every reconnect refused, say) says nothing new.
class CauseReport {
public:
    std::optional<std::string> update(const Diagnosis& now);
    const std::optional<Diagnosis>& current() const { return m_last; }

private:
    std::optional<Diagnosis> m_last;
};

}  // namespace station
