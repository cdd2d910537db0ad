// One DCOM-style poll (FillFlightData and the 78 reads by name) through the client library,
// pipelined, beside the same poll with each call awaited in turn, in the same run against the
// automation test server on a private bus.
//
//   dbus_poll_bench [polls]     (default 400 per way)
#include "client/flight_data_object.h"
#include "server/automation/registration.h"
#include "testing/bench_args.h"
#include "testing/paths.h"
#include "testing/private_bus.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Median milliseconds per poll over `rounds` rounds of `polls` each.
template <typename Poll>
double msPerPoll(Poll poll, int polls)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < polls; ++i)
        if (!poll()) {
            std::fprintf(stderr, "a poll failed\n");
            std::exit(1);
        }
    return double(t.nsecsElapsed()) / 1e6 / polls;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const suitetest::BenchArgs args = suitetest::benchArgs(
        argc, argv,
        "Usage: dbus_poll_bench [POLLS]\n"
        "One station poll (FillFlightData and 78 reads by name) through the client library, pipelined,\n"
        "beside the same poll with each read awaited in turn, on a private bus: POLLS polls each\n"
        "(default 400, at least 10).\n",
        {{400, 10}});
    if (args.exitCode) return *args.exitCode;
    suitetest::ensureApplication();
    const int polls = args.counts[0];
    suitetest::PrivateBus bus;
    QString error;
    const QString server = QString::fromStdString(suitetest::programPath("automation_test_server"));
    if (automation::writeActivationFile(bus.serviceDirectory(), server, {"--fill", "1", "--active"}, &error) != 0 ||
        !bus.start(&error)) {
        std::fprintf(stderr, "dbus_poll_bench: %s\n", qPrintable(error));
        return 1;
    }
    QDBusConnection connection = bus.connect("bench");
    client::FlightDataObject object;
    if (!object.create(connection, &error)) {
        std::fprintf(stderr, "dbus_poll_bench: %s\n", qPrintable(error));
        return 1;
    }
    fd::FlightData station;
    auto pipelined = [&] { return object.poll(station); };
    auto sequential = [&] { return object.pollSequential(station); };
    msPerPoll(pipelined, 20);  // warm up both ways
    msPerPoll(sequential, 20);

    // Alternate the two in rounds so that a change of machine load hits both alike.
    constexpr int kRounds = 5;
    const int perRound = std::max(2, polls / kRounds);
    std::vector<double> p, s;
    for (int r = 0; r < kRounds; ++r) {
        p.push_back(msPerPoll(pipelined, perRound));
        s.push_back(msPerPoll(sequential, perRound));
    }
    const double pm = median(p), sm = median(s);
    std::printf("pipelined %.3f ms/poll, sequential %.3f ms/poll, ratio %.1f  (%d polls each; target: "
                "ratio >= 5 and pipelined < 5 ms: %s)\n",
                pm, sm, sm / pm, perRound * kRounds, (sm / pm >= 5.0 && pm < 5.0) ? "met" : "MISSED");
    object.release();
    return 0;
}
