// One DCOM-style poll through the client library as the station makes it (FillFlightData and one
// GetAll), beside the poll with one read per property (the 78 reads by name, pipelined) and the
// same reads with each call awaited in turn, in the same run against the automation test server
// on a private bus.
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
        "One station poll (FillFlightData and one GetAll) through the client library, beside the\n"
        "poll with the 78 reads by name sent at once and the same reads each awaited in turn, on a\n"
        "private bus: POLLS polls each (default 400, at least 10).\n",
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
    auto allAtOnce = [&] { return object.poll(station) && object.readsAllAtOnce(); };
    auto pipelined = [&] { return object.pollByProperty(station); };
    auto sequential = [&] { return object.pollSequential(station); };
    msPerPoll(allAtOnce, 20);  // warm up every way
    msPerPoll(pipelined, 20);
    msPerPoll(sequential, 20);

    // Alternate the ways in rounds so that a change of machine load hits them alike.
    constexpr int kRounds = 5;
    const int perRound = std::max(2, polls / kRounds);
    std::vector<double> a, p, s;
    for (int r = 0; r < kRounds; ++r) {
        a.push_back(msPerPoll(allAtOnce, perRound));
        p.push_back(msPerPoll(pipelined, perRound));
        s.push_back(msPerPoll(sequential, perRound));
    }
    const double am = median(a), pm = median(p), sm = median(s);
    std::printf("the station's poll (GetAll) %.3f ms/poll; by property: pipelined %.3f ms/poll (%.1fx), "
                "sequential %.3f ms/poll (%.1fx)  (%d polls each)\n",
                am, pm, pm / am, sm, sm / am, perRound * kRounds);
    std::printf("target: pipelined reads at least 5x faster than sequential and under 5 ms: %s\n",
                (sm / pm >= 5.0 && pm < 5.0) ? "met" : "MISSED");
    object.release();
    return 0;
}
