// What publishing to MQTT costs and gives, through the real programs and a private mosquitto:
//  1. Publish latency: this program writes KIAS into a private area at uneven moments (2 to 12 ms
//     apart), tarvex refreshes every 1 ms and publishes, and a subscriber of this program times the
//     change's arrival on tarvex/KIAS. Beside it, in the same run, the TCP reply latency ("Y" to
//     the whole reply) of the same tarvex while it publishes, and of a tarvex without --mqtt on the
//     same area, asked in turn: the baseline, and what publishing adds to the TCP service (it
//     should add nothing).
//  2. Messages per second during the demo's flight: f4sim fly as scripts/demo runs it, tarvex
//     --interval 20 as the demo does, and a subscriber to tarvex/# counting what arrives.
#include "flightdata/memory_model.h"
#include "flightdata/numbers.h"
#include "flightdata/reply.h"
#include "platform/shared_memory.h"
#include "testing/bench_args.h"
#include "testing/bench_timing.h"
#include "testing/listening_port.h"
#include "testing/mqtt_broker.h"
#include "testing/paths.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using suitetest::TestBroker;
using suitetest::TestSubscriber;

constexpr const char* kUsage =
    "Usage: bench_mqtt [CHANGES [FLIGHT_SECONDS]]\n"
    "  CHANGES         area writes timed through the broker (default 300)\n"
    "  FLIGHT_SECONDS  seconds of the demo's flight to count messages over (default 30; 240 is the\n"
    "                  whole flight)\n";

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Programs {
    QTemporaryDir runtime;
    std::vector<std::unique_ptr<QProcess>> processes;
    Programs() { ::chmod(runtime.path().toLocal8Bit().constData(), 0700); }
    ~Programs()
    {
        for (auto& p : processes) {
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished(2000);
        }
    }
    QProcess& start(const std::string& program, const QStringList& args)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->start(QString::fromStdString(suitetest::programPath(program)), args);
        p->waitForStarted(5000);
        processes.push_back(std::move(p));
        return *processes.back();
    }
};

QStringList tarvexArgs(const std::string& area, int intervalMs)
{
    return {"--headless", "--listen", "--port", "0", "--bind", "127.0.0.1", "--interval", QString::number(intervalMs),
            "--area", QString::fromStdString(area)};
}

// One "Y" and its whole reply, in ms.
double replyMs(QTcpSocket& s)
{
    const auto t0 = Clock::now();
    s.write("Y");
    s.flush();
    std::string got;
    fd::SplitReply split;
    while (fd::splitReply(got, split) != fd::SplitStatus::Complete)
        if (s.waitForReadyRead(2000)) got += s.readAll().toStdString();
        else return 1e9;
    return msSince(t0);
}

// Replies from two servers taken in turn, so both see the same moments of a busy machine; the area
// changes every fourth turn, so the publishing server publishes meanwhile.
std::pair<suitetest::Spread, suitetest::Spread> tcpRepliesInTurn(quint16 first, quint16 second, int count,
                                                                 const std::function<void(int)>& change)
{
    QTcpSocket a, b;
    a.connectToHost("127.0.0.1", first);
    b.connectToHost("127.0.0.1", second);
    if (!a.waitForConnected(5000) || !b.waitForConnected(5000)) return {};
    std::vector<double> sa, sb;
    for (int i = 0; i < count + 50; ++i) {
        if (i % 4 == 0) change(i);
        const double ta = replyMs(a);
        const double tb = replyMs(b);
        if (i >= 50) {
            sa.push_back(ta);
            sb.push_back(tb);
        }
    }
    return {suitetest::spreadOf(sa), suitetest::spreadOf(sb)};
}

void print(const char* what, const suitetest::Spread& s, const char* note = "")
{
    std::printf("  %-44s median %7.3f ms   p99 %7.3f ms%s\n", what, s.median, s.p99, note);
}

bool latency(int changes)
{
    const std::string area = "BenchMqtt_" + std::to_string(::getpid());
    platform::AreaError error;
    auto writable = platform::createPosixArea(area, fd::modelInfo(fd::MemoryModel::OF).areaSize, error);
    if (!writable) {
        std::fprintf(stderr, "bench_mqtt: cannot create the area: %s\n", error.description.c_str());
        return false;
    }
    fd::FlightData record;
    fd::encodeArea(record, fd::MemoryModel::OF, writable->bytes());

    TestBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "bench_mqtt: mosquitto did not start\n");
        return false;
    }
    // The baseline runs beside it: the same server on the same area, without a broker.
    Programs plain;
    QProcess& b = plain.start("tarvex", tarvexArgs(area, 1));
    const quint16 baselinePort = suitetest::listeningPort(b);
    Programs programs;
    QProcess& t = programs.start("tarvex", tarvexArgs(area, 1) << "--mqtt" << broker.url());
    const quint16 port = suitetest::listeningPort(t);
    if (!port || !baselinePort) return false;
    TestSubscriber sub;
    if (!sub.subscribe(broker.port(), "tarvex/KIAS")) return false;
    sub.waitFor([&] { return sub.value("tarvex/KIAS") == "0"; }, 10000);

    std::mt19937 random(29);
    std::uniform_int_distribution<int> gap(2, 12);
    std::vector<double> samples;
    int lost = 0;
    for (int i = 0; i < changes + 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
        record.KIAS = 100.0f + float(i);
        char text[fd::kNumberBufferSize];
        const std::string expected(text, fd::formatSingle(record.KIAS, text));
        const auto t0 = Clock::now();
        fd::encodeArea(record, fd::MemoryModel::OF, writable->bytes());
        if (!sub.waitFor([&] { return sub.value("tarvex/KIAS") == expected; }, 2000)) {
            ++lost;
            continue;
        }
        const double ms = std::chrono::duration<double, std::milli>(
                              std::chrono::nanoseconds(sub.messages.back().receivedNs) - t0.time_since_epoch())
                              .count();
        if (i >= 10) samples.push_back(ms);
    }
    const suitetest::Spread publish = suitetest::spreadOf(samples);
    const auto [withMqtt, baseline] = tcpRepliesInTurn(port, baselinePort, changes * 3, [&](int i) {
        record.KIAS = 1000.0f + float(i);
        fd::encodeArea(record, fd::MemoryModel::OF, writable->bytes());
    });

    std::printf("Publish latency at 1 ms refresh, %zu area writes through mosquitto (%d not seen in 2 s):\n",
                samples.size(), lost);
    print("area write -> subscriber has tarvex/KIAS", publish);
    print("TCP reply (\"Y\" -> whole reply), publishing", withMqtt,
          withMqtt.median > 0 && baseline.median > 0 ? "" : "  (no figure)");
    print("TCP reply, a tarvex without --mqtt beside it", baseline, "  <- baseline");
    if (baseline.median > 0)
        std::printf("  publish median / TCP reply median: %.1f; TCP reply with / without MQTT: %.2f\n",
                    publish.median / baseline.median, withMqtt.median / baseline.median);
    return lost == 0;
}

bool flight(int seconds)
{
    const std::string area = "BenchMqttFlight_" + std::to_string(::getpid());
    TestBroker broker;
    if (!broker.start()) return false;
    Programs programs;
    programs.start("f4sim", {"fly", "--area", QString::fromStdString(area)});
    QProcess& t = programs.start("tarvex", tarvexArgs(area, 20) << "--mqtt" << broker.url());
    if (!suitetest::listeningPort(t)) return false;
    TestSubscriber sub;
    if (!sub.subscribe(broker.port(), "tarvex/#")) return false;
    sub.pump(1000);  // the retained state and the attach
    const std::size_t before = sub.messages.size();
    std::size_t bytesBefore = 0;
    for (const auto& m : sub.messages) bytesBefore += m.payload.size();
    const auto t0 = Clock::now();
    sub.pump(seconds * 1000);
    const double s = msSince(t0) / 1000.0;
    const std::size_t count = sub.messages.size() - before;
    std::size_t bytes = 0;
    std::size_t replies = 0;
    for (std::size_t k = before; k < sub.messages.size(); ++k) {
        bytes += sub.messages[k].payload.size();
        if (sub.messages[k].topic == "tarvex/reply") ++replies;
    }
    std::printf("Demo flight (f4sim fly at 50 Hz, tarvex --interval 20), %.0f s counted on tarvex/#:\n", s);
    std::printf("  %.0f messages/s (%.0f of them tarvex/reply), %.0f payload kB/s\n", double(count) / s,
                double(replies) / s, double(bytes) / s / 1000.0);
    return count > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const suitetest::BenchArgs args = suitetest::benchArgs(argc, argv, kUsage, {{300, 1}, {30, 1}});
    if (args.exitCode) return *args.exitCode;
    QCoreApplication app(argc, argv);
    const bool ok = latency(args.counts[0]);
    const bool flew = flight(args.counts[1]);
    return ok && flew ? 0 : 1;
}
