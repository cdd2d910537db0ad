#include "connection_cause.h"

#include <gtest/gtest.h>

#include <vector>

namespace station {
namespace {

TEST(CauseLine, EachCauseSaysWhereAndWhatToDo)
{
    struct Case {
        Diagnosis d;
        const char* line;
    };
    for (const Case& c : {
             Case{{Cause::Receiving, "127.0.0.1:1001", ""}, "Receiving flight data from 127.0.0.1:1001"},
             Case{{Cause::Refused, "127.0.0.1:5000", ""},
                  "No data: nothing listens at 127.0.0.1:5000 (connection refused); start tarvex there with "
                  "\"Transmit TCP/IP\" ticked or --listen"},
             Case{{Cause::Unreachable, "10.1.2.3:1001", "Network unreachable"},
                  "No data: cannot reach 10.1.2.3:1001: Network unreachable"},
             Case{{Cause::HostNotFound, "nohost:1001", ""}, "No data: host name not found: nohost:1001"},
             Case{{Cause::SocketFailed, "a:1", "Socket operation timed out"},
                  "No data: cannot connect to a:1: Socket operation timed out"},
             Case{{Cause::ClosedByServer, "a:1", ""},
                  "No data: the server closed the connection at a:1; select TCP/IP again to reconnect"},
             Case{{Cause::SimulatorInactive, "a:1", ""},
                  "No data: tarvex answers at a:1, but the simulator is not running (no FalconSharedMemoryArea)"},
             Case{{Cause::NoBus, "", "DBus is not running"},
                  "No data: no session bus, so DCOM cannot reach tarvex; select TCP/IP, or run in a desktop "
                  "session: DBus is not running"},
             Case{{Cause::NoServer, "Tarvex.clsFlightData", ""},
                  "No data: no Tarvex.clsFlightData on the session bus and none can be started; run tarvex, or "
                  "register it once with \"tarvex --regserver\""},
             Case{{Cause::NotAnswering, "Tarvex.clsFlightData", ""},
                  "No data: Tarvex.clsFlightData stopped answering (is tarvex stopped or hung?)"},
             Case{{Cause::ServerLeft, "Tarvex.clsFlightData", ""},
                  "No data: Tarvex.clsFlightData left the bus (tarvex ended); waiting for it to come back"},
         }) {
        EXPECT_EQ(causeLine(c.d), c.line);
        EXPECT_TRUE(isCauseLine(c.line)) << c.line;
    }
    EXPECT_FALSE(isCauseLine("Mondrel Error: Subscript out of range"));
    EXPECT_FALSE(isCauseLine(""));
}

TEST(CauseReport, OneLineWhenACauseStartsAndOneWhenDataFlowsAgain)
{
    CauseReport report;
    const Diagnosis receiving{Cause::Receiving, "h:1", ""};
    const Diagnosis refused{Cause::Refused, "h:1", ""};
    const Diagnosis inactive{Cause::SimulatorInactive, "h:1", ""};
    std::vector<std::string> lines;
    for (const Diagnosis& d : {receiving, receiving, refused, refused, refused, inactive, inactive, receiving,
                               receiving, refused}) {
        if (auto line = report.update(d)) lines.push_back(*line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{causeLine(refused), causeLine(inactive), causeLine(receiving),
                                               causeLine(refused)}))
        << "data from the start says nothing; a cause seen again says nothing new";
    ASSERT_TRUE(report.current());
    EXPECT_EQ(report.current()->cause, Cause::Refused);

    // The same cause at another place is a new line.
    EXPECT_TRUE(report.update({Cause::Refused, "h:2", ""}));
}

}  // namespace
}  // namespace station
