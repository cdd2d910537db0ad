// The station's two ways of fetching the flight data, each beside a baseline measured in the same
// run:
// - TCP/IP: one full reply handled by the data-arrival handler into the station record (the reply
//   assembler, the reception record, the one copy), against the flight data reader alone
//   (splitReply and storeReply on the same bytes);
// - DCOM: one PollFlightData of the station over the real tarvex (started by a private bus, reading
//   an area f4sim wrote), FillFlightData and the 78 values, against the client library's poll alone.
//
//   bench_connection [replies] [polls]     (defaults 20000 and 400)
#include "station/core/reception.h"
#include "station/model/wiring.h"

#include "platform/shared_memory.h"
#include "server/automation/registration.h"
#include "testing/bench_args.h"
#include "testing/paths.h"
#include "testing/private_bus.h"
#include "testing/test_pattern.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median nanoseconds per call of `f` over five rounds of `n` calls.
template <typename F>
double nsPerCall(F f, int n)
{
    std::vector<double> rounds;
    for (int r = 0; r < 5; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i) f();
        rounds.push_back(double(t.nsecsElapsed()) / n);
    }
    return median(rounds);
}

void tcpReception(int replies)
{
    const auto model = fd::MemoryModel::OF;
    const std::string reply = fd::buildReply(suitetest::patternRecord(model, 1), model, true);
    station::StationState state;
    station::Reception reception;
    const station::Reception::Hooks hooks{[] {}, {}};
    int stored = 0;
    auto handler = [&] { stored += reception.onArrival(state, reply, hooks).repliesStored; };
    fd::FlightData record;
    fd::SplitReply split;
    auto reader = [&] {
        if (fd::splitReply(reply, split) == fd::SplitStatus::Complete) stored += fd::storeReply(split, record);
    };
    handler();
    reader();
    const double h = nsPerCall(handler, replies), r = nsPerCall(reader, replies);
    std::printf("TCP/IP reception: %.2f us per full reply into the station record (%zu bytes); the reader "
                "alone %.2f us; ratio %.2f  (target: under 5 us: %s)\n",
                h / 1000, reply.size(), r / 1000, h / r, h < 5000 ? "met" : "MISSED");
    if (stored == 0) std::exit(1);
}

int dcomPoll(int polls)
{
    const std::string area = "bench_connection_" + std::to_string(::getpid());
    QProcess sim;
    sim.start(QString::fromStdString(suitetest::programPath("f4sim")),
              {"set", "--area", QString::fromStdString(area), "--once", "--keep", "KIAS=350.25", "DEDLines[0]=STPT 8"});
    if (!sim.waitForFinished(10000) || sim.exitCode() != 0) {
        std::fprintf(stderr, "bench_connection: f4sim failed\n");
        return 1;
    }
    struct AreaRemover {
        std::string name;
        ~AreaRemover() { platform::removePosixArea(name); }
    } remover{area};

    suitetest::PrivateBus bus;
    QString error;
    const QString tarvex = QString::fromStdString(suitetest::programPath("tarvex"));
    if (automation::writeActivationFile(bus.serviceDirectory(), tarvex,
                                        {"--headless", "--area", QString::fromStdString(area), "--interval", "5"},
                                        &error) != 0 ||
        !bus.start(&error)) {
        std::fprintf(stderr, "bench_connection: %s\n", qPrintable(error));
        return 1;
    }

    station::StationModel model({nullptr, [] {}, {}, {}});
    station::ConnectionOptions options;
    options.settings.bus = bus.connect("station");
    const station::ConnectionPieces pieces = station::installConnection(model, options);
    model.click(station::Control::OptDcom);
    QDeadlineTimer deadline(20000);
    while (model.state().record.KIAS != 350.25f && !deadline.hasExpired()) {
        pieces.pollCycle->tmrTarvex_Timer();
        pieces.pollCycle->PollFlightData();
    }
    if (model.state().record.KIAS != 350.25f) {
        std::fprintf(stderr, "bench_connection: the station never read the area\n");
        return 1;
    }

    client::FlightDataObject object;
    if (!object.create(bus.connect("baseline"), &error)) {
        std::fprintf(stderr, "bench_connection: %s\n", qPrintable(error));
        return 1;
    }
    fd::FlightData record;
    const int perRound = std::max(2, polls / 5);
    const double s = nsPerCall([&] { pieces.pollCycle->PollFlightData(); }, perRound);
    const double c = nsPerCall([&] { object.poll(record); }, perRound);
    std::printf("DCOM poll: %.3f ms per PollFlightData over tarvex (FillFlightData and the 78 values); the client's "
                "poll alone %.3f ms; ratio %.2f  (target: under 5 ms: %s)\n",
                s / 1e6, c / 1e6, s / c, s < 5e6 ? "met" : "MISSED");
    object.release();
    model.shutDownStation();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const suitetest::BenchArgs args = suitetest::benchArgs(
        argc, argv,
        "Usage: bench_connection [REPLIES] [POLLS]\n"
        "The station's handling of one full TCP reply into its record (REPLIES times, default 20000,\n"
        "at least 100) against the flight data reader alone, and one DCOM poll over the real tarvex\n"
        "(POLLS times, default 400, at least 10) against the client library's poll alone.\n",
        {{20000, 100}, {400, 10}});
    if (args.exitCode) return *args.exitCode;
    suitetest::ensureApplication();
    const int replies = args.counts[0];
    const int polls = args.counts[1];
    tcpReception(replies);
    return dcomPoll(polls);
}
