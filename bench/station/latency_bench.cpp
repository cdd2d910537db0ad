// How long a value the simulator writes takes to reach a cockpit board, end to end through the
// real programs at their smallest intervals: this program writes a private area as f4sim does,
// tarvex copies it every 1 ms, mondrel polls it every 1 ms (over TCP/IP, then over DCOM: a private
// bus that starts tarvex from its registration) and drives virtual boards, and the change is seen
// arriving in mondrel's device log. Two values change together: a lamp bit in LightBits (the
// example's "Eyebrow - Master Caution" on LED-64 101, output 0) and KIAS (the airspeed needle,
// motor 0 of four-servo board 501). The changes come at uneven moments, 2 to 12 ms apart, so they
// fall anywhere in the two programs' timer periods.
//
// The budget a median should stay within: one refresh interval, one poll interval and 1 ms.
#include "flightdata/memory_model.h"
#include "platform/shared_memory.h"
#include "testing/bench_args.h"
#include "testing/bench_timing.h"
#include "testing/listening_port.h"
#include "testing/paths.h"
#include "testing/private_bus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultChanges = 200;
constexpr int kWarmUpChanges = 5;
constexpr int kIntervalMs = 1;  // tarvex --interval and mondrel --poll, their smallest
constexpr double kBudgetMs = kIntervalMs + kIntervalMs + 1.0;
constexpr std::int32_t kLampSerial = 101;
constexpr std::int32_t kNeedleSerial = 501;
constexpr std::int32_t kMasterCautionBit = 1;  // LightBits bit of the example's first LED-64 row
constexpr auto kArrivalLimit = std::chrono::seconds(2);
constexpr auto kStartLimit = std::chrono::seconds(20);

constexpr const char* kBoards =
    "PhidgetLED@101,PhidgetLED@102,PhidgetInterfaceKit@201,PhidgetTextLED@301,PhidgetTextLED@302,"
    "PhidgetTextLCD@401,PhidgetTextLCD@402,PhidgetServo:4@501,PhidgetServo:4@502,PhidgetServo:1@601";

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// One device log line, as far as this program reads it.
struct LogLine {
    std::int32_t serial = 0;
    std::string op;
    int index = -1;
    std::optional<double> value;
};

std::optional<std::string> field(const std::string& line, const std::string& name)
{
    const std::string key = "\"" + name + "\":";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return std::nullopt;
    std::size_t begin = at + key.size();
    std::size_t end = begin;
    if (end < line.size() && line[end] == '"') {
        end = line.find('"', ++begin);
        if (end == std::string::npos) return std::nullopt;
    } else {
        while (end < line.size() && line[end] != ',' && line[end] != '}') ++end;
    }
    return line.substr(begin, end - begin);
}

LogLine parseLine(const std::string& line)
{
    LogLine l;
    if (auto s = field(line, "serial")) l.serial = std::atoi(s->c_str());
    if (auto s = field(line, "op")) l.op = *s;
    if (auto s = field(line, "index")) l.index = std::atoi(s->c_str());
    if (auto s = field(line, "value")) {
        char* end = nullptr;
        const double v = std::strtod(s->c_str(), &end);
        if (end != s->c_str()) l.value = v;
    }
    return l;
}

// Follows a file that another process appends to: wakes on each change (inotify) and hands out
// whole lines.
class LogFollower {
public:
    ~LogFollower()
    {
        if (m_fd >= 0) ::close(m_fd);
        if (m_notify >= 0) ::close(m_notify);
    }
    bool open(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        m_notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        return m_fd >= 0 && m_notify >= 0 && ::inotify_add_watch(m_notify, path.c_str(), IN_MODIFY) >= 0;
    }
    // The next whole line, waiting until `deadline` for one.
    std::optional<std::string> next(Clock::time_point deadline)
    {
        for (;;) {
            if (const std::size_t nl = m_pending.find('\n'); nl != std::string::npos) {
                std::string line = m_pending.substr(0, nl);
                m_pending.erase(0, nl + 1);
                return line;
            }
            char buf[8192];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                m_pending.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{m_notify, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
            char events[4096];
            while (::read(m_notify, events, sizeof events) > 0) {
            }
        }
    }

private:
    int m_fd = -1;
    int m_notify = -1;
    std::string m_pending;
};

// The area, written whole as the simulator writes it.
class Simulator {
public:
    bool create(const std::string& name, std::string& error)
    {
        platform::AreaError e;
        m_frame.assign(fd::modelInfo(fd::MemoryModel::OF).areaSize, 0);
        m_area = platform::createPosixArea(name, m_frame.size(), e);
        if (!m_area) error = "cannot create the area " + name + ": " + e.description;
        return m_area != nullptr;
    }
    // Encoded aside, then one block move, as f4sim writes a frame.
    void write(const fd::FlightData& record)
    {
        fd::encodeArea(record, fd::MemoryModel::OF, m_frame);
        std::memcpy(m_area->bytes().data(), m_frame.data(), m_frame.size());
    }

private:
    std::vector<std::uint8_t> m_frame;
    std::unique_ptr<platform::WritableArea> m_area;
};

struct Result {
    std::vector<double> lampMs, needleMs;
    int lost = 0;
    std::string error;
};

struct Run {
    QString name;           // "TCP/IP" or "DCOM"
    bool dcom = false;
};

QProcessEnvironment environmentFor(const QString& runtime, const QString& busAddress)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("EPICIO_LOG");
    if (busAddress.isEmpty())
        env.remove("DBUS_SESSION_BUS_ADDRESS");
    else
        env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    return env;
}

void stopProcess(QProcess& p)
{
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

// The example configuration with its connection set to this run.
std::string configFor(const Run& run, quint16 port, std::string& error)
{
    std::ifstream in(suitetest::sourcePath("examples/Mondrel.cfg"), std::ios::binary);
    std::stringstream example;
    example << in.rdbuf();
    std::string text = example.str();
    const auto replaceValue = [&](const std::string& section, const std::string& value) {
        const std::string header = "\n[" + section + "]\r\n";
        const std::size_t at = text.find(header);
        if (at == std::string::npos) return false;
        const std::size_t begin = at + header.size();
        const std::size_t end = text.find("\r\n", begin);
        text.replace(begin, end - begin, value);
        return true;
    };
    if (!replaceValue("TCPIP-PORT", std::to_string(port)) || !replaceValue("COMPREF", run.dcom ? "DCOM" : "TCPIP"))
        error = "examples/Mondrel.cfg lacks [TCPIP-PORT] or [COMPREF]";
    return text;
}

// What the two watched outputs show now, as the log has told so far.
struct Watched {
    std::optional<double> lamp, needle;
    void take(const LogLine& l)
    {
        if (l.serial == kLampSerial && l.op == "DiscreteLED" && l.index == 0) lamp = l.value;
        if (l.serial == kNeedleSerial && l.op == "MotorPosition" && l.index == 0) needle = l.value;
    }
};

Result measure(const Run& run, int changes, const std::string& areaName)
{
    Result result;
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench-latency-XXXXXX"));
    ::chmod(work.path().toLocal8Bit().constData(), 0700);
    const QString runtime = work.path();

    Simulator sim;
    if (!sim.create(areaName, result.error)) return result;
    fd::FlightData record;
    sim.write(record);

    suitetest::PrivateBus bus;
    QProcess tarvex;
    quint16 port = 1;  // unused over DCOM
    if (run.dcom) {
        // Registered as a user registers it; the bus starts it when the station asks for its object.
        QProcess reg;
        QProcessEnvironment env = environmentFor(runtime, QStringLiteral("unix:path=") + work.filePath("no-bus"));
        env.insert("XDG_DATA_HOME", work.filePath("data"));
        reg.setProcessEnvironment(env);
        reg.start(QString::fromStdString(suitetest::programPath("tarvex")),
                  {"--regserver", "--headless", "--area", QString::fromStdString(areaName), "--interval",
                   QString::number(kIntervalMs)});
        if (!reg.waitForFinished(10000) || reg.exitCode() != 0) {
            result.error = "tarvex --regserver failed: " + reg.readAllStandardError().toStdString();
            return result;
        }
        const QString file = QStringLiteral("Tarvex.clsFlightData.service");
        if (!QFile::copy(work.filePath("data/dbus-1/services/" + file), QDir(bus.serviceDirectory()).filePath(file))) {
            result.error = "tarvex --regserver wrote no activation file";
            return result;
        }
        QString error;
        if (!bus.start(&error, environmentFor(runtime, {}))) {
            result.error = "private bus: " + error.toStdString();
            return result;
        }
    } else {
        tarvex.setProcessEnvironment(environmentFor(runtime, {}));
        tarvex.start(QString::fromStdString(suitetest::programPath("tarvex")),
                     {"--headless", "--listen", "--port", "0", "--bind", "127.0.0.1", "--interval",
                      QString::number(kIntervalMs), "--area", QString::fromStdString(areaName)});
        port = suitetest::listeningPort(tarvex);
        if (port == 0) {
            result.error = "tarvex did not listen: " + tarvex.readAllStandardError().toStdString();
            stopProcess(tarvex);
            return result;
        }
    }

    std::string error;
    const std::string config = configFor(run, port, error);
    if (!error.empty()) {
        result.error = error;
        return result;
    }
    const QString configPath = work.filePath("Mondrel.cfg");
    const QString logPath = work.filePath("devices.log");
    std::ofstream(configPath.toStdString(), std::ios::binary) << config;
    QProcess mondrel;
    mondrel.setProcessEnvironment(environmentFor(runtime, run.dcom ? bus.address() : QString()));
    mondrel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mondrel.setStandardOutputFile(QProcess::nullDevice());
    mondrel.start(QString::fromStdString(suitetest::programPath("mondrel")),
                  {"--headless", "--config", configPath, "--devices", kBoards, "--device-log", logPath, "--poll",
                   QString::number(kIntervalMs), "--open-epic"});
    const auto stopAll = [&] {
        stopProcess(mondrel);
        stopProcess(tarvex);
        bus.stop();
    };
    LogFollower log;
    const auto startBy = Clock::now() + kStartLimit;
    while (!QFile::exists(logPath) && Clock::now() < startBy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!log.open(logPath.toStdString())) {
        result.error = "mondrel wrote no device log";
        stopAll();
        return result;
    }

    // Ready once both outputs show the first record: the lamp dark, the needle at 0.
    Watched watched;
    while (!(watched.lamp && watched.needle)) {
        const std::optional<std::string> line = log.next(startBy);
        if (!line) {
            result.error = "mondrel did not start polling within 20 s";
            stopAll();
            return result;
        }
        watched.take(parseLine(*line));
    }

    std::uint32_t lcg = 12345;
    for (int i = 0; i < kWarmUpChanges + changes; ++i) {
        lcg = lcg * 1664525u + 1013904223u;
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + (lcg >> 8) % 10000));
        const bool lit = !(record.LightBits & kMasterCautionBit);
        record.LightBits = lit ? record.LightBits | kMasterCautionBit : record.LightBits & ~kMasterCautionBit;
        // Whole knots, far enough apart that the needle always moves, within the servo's range.
        record.KIAS = static_cast<float>(60 + (i % 2) * 100 + i % 10);
        sim.write(record);
        const Clock::time_point t0 = Clock::now();
        std::optional<double> lampMs, needleMs;
        const auto deadline = t0 + kArrivalLimit;
        while (!(lampMs && needleMs)) {
            const std::optional<std::string> line = log.next(deadline);
            if (!line) break;
            const LogLine l = parseLine(*line);
            watched.take(l);
            if (!lampMs && watched.lamp && ((*watched.lamp > 0) == lit)) lampMs = msSince(t0);
            if (!needleMs && watched.needle && std::lround(*watched.needle) == std::lround(record.KIAS))
                needleMs = msSince(t0);
        }
        if (!lampMs || !needleMs) {
            ++result.lost;
            continue;
        }
        if (i < kWarmUpChanges) continue;
        result.lampMs.push_back(*lampMs);
        result.needleMs.push_back(*needleMs);
    }
    stopAll();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // bench_latency [CHANGES]
    const std::string usage =
        "Usage: bench_latency [CHANGES]\n"
        "Times a lamp bit and KIAS written into a private area until mondrel's virtual boards\n"
        "have them, through tarvex --interval 1 and mondrel --poll 1, over TCP/IP and over DCOM\n"
        "on a private bus: CHANGES changes per transport (default " + std::to_string(kDefaultChanges) + ").\n";
    const suitetest::BenchArgs args = suitetest::benchArgs(argc, argv, usage.c_str(), {{kDefaultChanges, 1}});
    if (args.exitCode) return *args.exitCode;
    const int changes = args.counts[0];
    std::printf("bench_latency: a lamp bit in LightBits and KIAS written into the area until the virtual board "
                "has them, %d changes per transport\n",
                changes);
    std::printf("tarvex --interval %d, mondrel --poll %d; budget for the median: %.0f ms (one refresh, one poll, "
                "1 ms)\n",
                kIntervalMs, kIntervalMs, kBudgetMs);
    std::printf("%-8s %-8s %10s %10s %8s %8s\n", "", "", "median ms", "p99 ms", "budget", "lost");
    bool ok = true;
    for (const Run& run : {Run{QStringLiteral("TCP/IP"), false}, Run{QStringLiteral("DCOM"), true}}) {
        const std::string area = "BenchLatency_" + std::to_string(::getpid());
        const Result r = measure(run, changes, area);
        platform::removePosixArea(area);
        if (!r.error.empty()) {
            std::printf("%-8s %s\n", run.name.toUtf8().constData(), r.error.c_str());
            ok = false;
            continue;
        }
        for (const auto& [what, samples] : {std::pair{"lamp", &r.lampMs}, std::pair{"needle", &r.needleMs}}) {
            const suitetest::Spread s = suitetest::spreadOf(*samples);
            std::printf("%-8s %-8s %10.2f %10.2f %8s %8d\n", run.name.toUtf8().constData(), what, s.median, s.p99,
                        s.median <= kBudgetMs ? "met" : "NOT met", r.lost);
        }
    }
    return ok ? 0 : 1;
}
