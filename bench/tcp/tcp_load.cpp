// Load generator for the data server's TCP protocol. Runs N clients, each in a loop of "Y" and its
// whole reply, against tarvex and against a minimal baseline server that answers every arrival with
// a prebuilt reply of the same bytes (what this machine manages for the exchange), and prints
// replies per second, p50 and p99 latency and the ratio. Then one active client beside 0 to 4000
// idle connections (what an open connection costs a wake-up), the idle CPU of a server ticking
// every millisecond with and without 1000 idle connections, and with --memory the memory over a
// million replies and 20,000 connections opened and closed. With --windows-tarvex, instead: the
// Windows server (tarvex.exe under Wine, fed by the Windows test writer) beside the Linux tarvex
// with the same frame, their rates and the ratio. Loopback only, single-threaded, bounded in
// replies, connections and time.
#include "common/error_text.h"
#include "common/option_reader.h"
#include "common/whole_number.h"
#include "bridge/testing/test_frames.h"
#include "flightdata/reply.h"
#include "platform/shared_memory.h"
#include "testing/loopback_socket.h"
#include "testing/process_status.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The growth of tarvex's memory that still counts as flat over the memory runs.
constexpr long kFlatKiB = 1024;

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "tcp_load: %s\n", what.c_str());
    std::exit(1);
}

struct Config {
    std::vector<int> clients{1, 16, 256, 1024, 4096};
    std::vector<int> idle{0, 100, 1000, 4000};
    double cpuSeconds = 3.0;  // per idle-CPU measurement
    bool memory = false;      // the million replies and 20,000 connections
    long replies = 20000;   // per run (one server, one N)
    double seconds = 10.0;  // per run, at most
    int rounds = 3;          // alternating baseline/tarvex pairs per N; medians are printed
    long memoryReplies = 0; // an extra long run against tarvex that watches its memory
    int neverReading = 0;   // clients that ask and never read, for the memory run beside them
    double neverSeconds = 10.0;
    std::string tarvex;
    // tarvex.exe under Wine beside the Linux tarvex, instead of the runs above.
    std::string windowsTarvex;
    std::string wine = "wine";
    std::string writer;  // the Windows test writer, which makes the mapping tarvex.exe reads
    std::vector<int> windowsClients{1, 16, 256};
    bool help = false;
};

int connectLoopback(std::uint16_t port)
{
    const int fd = suitetest::connectLoopback(port);
    if (fd < 0) die(std::string("connect: ") + std::strerror(errno));
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// ---- baseline server -----------------------------------------------------------------------------

[[noreturn]] void baselineServer(int listenFd, const std::string& reply)
{
    const int ep = epoll_create1(0);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listenFd;
    epoll_ctl(ep, EPOLL_CTL_ADD, listenFd, &ev);
    std::vector<std::string> pending(65536);
    std::vector<epoll_event> events(512);
    char buf[65536];
    for (;;) {
        const int n = epoll_wait(ep, events.data(), int(events.size()), -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listenFd) {
                for (int c; (c = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                    int one = 1;
                    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    epoll_event ce{};
                    ce.events = EPOLLIN;
                    ce.data.fd = c;
                    epoll_ctl(ep, EPOLL_CTL_ADD, c, &ce);
                }
                continue;
            }
            if (events[i].events & EPOLLOUT) {
                std::string& p = pending[std::size_t(fd)];
                const ssize_t w = ::send(fd, p.data(), p.size(), MSG_NOSIGNAL);
                if (w > 0) p.erase(0, std::size_t(w));
                if (p.empty()) {
                    epoll_event ce{};
                    ce.events = EPOLLIN;
                    ce.data.fd = fd;
                    epoll_ctl(ep, EPOLL_CTL_MOD, fd, &ce);
                }
            }
            if (!(events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
            ssize_t total = 0, r;
            while ((r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) total += r;
            // recv() == 0 is the client's close; errno then still holds an older EAGAIN.
            if (total == 0 && (r == 0 || errno != EAGAIN)) {
                ::close(fd);
                pending[std::size_t(fd)].clear();
                continue;
            }
            if (total == 0) continue;
            const ssize_t w = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w >= 0 && std::size_t(w) < reply.size()) {
                pending[std::size_t(fd)].append(reply, std::size_t(w));
                epoll_event ce{};
                ce.events = EPOLLIN | EPOLLOUT;
                ce.data.fd = fd;
                epoll_ctl(ep, EPOLL_CTL_MOD, fd, &ce);
            }
        }
    }
}

pid_t startBaseline(const std::string& reply, std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1024) != 0) die("baseline listen");
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    const pid_t pid = fork();
    if (pid == 0) baselineServer(fd, reply);
    ::close(fd);
    return pid;
}

// ---- tarvex --------------------------------------------------------------------------------------

pid_t startTarvex(const Config& c, const std::string& area, const std::string& runtime, std::uint16_t& port,
                  const char* interval = "250")
{
    int out[2];
    if (pipe(out) != 0) die("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        ::close(out[0]);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        execl(c.tarvex.c_str(), c.tarvex.c_str(), "--headless", "--listen", "--port", "0", "--bind", "127.0.0.1",
              "--interval", interval, "--area", area.c_str(), static_cast<char*>(nullptr));
        std::perror("exec tarvex");
        _exit(127);
    }
    ::close(out[1]);
    std::string line;
    char ch;
    while (::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    ::close(out[0]);
    const auto colon = line.rfind(':');
    if (line.rfind("Listening on ", 0) != 0 || colon == std::string::npos) die("tarvex did not listen: \"" + line + "\"");
    const auto listening = common::parseWholeNumber<std::uint16_t>(std::string_view(line).substr(colon + 1));
    if (!listening) die("tarvex did not listen: \"" + line + "\"");
    port = *listening;
    return pid;
}

using suitetest::rssKiB;
using suitetest::statusKiB;


// CPU seconds the process has used, user and system.
double cpuSeconds(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = close + 2; i <= all.size(); ++i) {
        if (i == all.size() || all[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += all[i];
        }
    }
    // Fields 14 and 15 of the line; the first after the name is field 3.
    if (fields.size() < 13) return -1;
    return double(std::atol(fields[11].c_str()) + std::atol(fields[12].c_str())) / double(sysconf(_SC_CLK_TCK));
}

// Connections that connect and then never send: what a forgotten client leaves open.
std::vector<int> openIdle(std::uint16_t port, int n)
{
    std::vector<int> fds;
    for (int i = 0; i < n; ++i) fds.push_back(connectLoopback(port));
    return fds;
}

void closeAll(std::vector<int>& fds)
{
    for (int fd : fds) ::close(fd);
    fds.clear();
}

// Blocking request on a fresh connection, for setting up.
std::string fetch(std::uint16_t port, char request, std::size_t atLeast)
{
    const int fd = connectLoopback(port);
    ::send(fd, &request, 1, MSG_NOSIGNAL);
    std::string got;
    char buf[65536];
    fd::SplitReply split;
    while (got.size() < atLeast || (request == 'Y' && fd::splitReply(got, split) != fd::SplitStatus::Complete)) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) die("setup fetch failed");
        got.append(buf, std::size_t(n));
    }
    ::close(fd);
    return got;
}

// N clients with the smallest receive buffer that ask again and again and never read, for
// `seconds`, beside one client that reads; what tarvex's memory does meanwhile and after all of
// them are dropped or gone. Returns the peak in KiB.
long neverReadingRun(pid_t tarvex, std::uint16_t port, int n, double seconds, std::size_t replySize)
{
    const long before = rssKiB(tarvex);
    std::vector<int> fds;
    for (int i = 0; i < n; ++i) {
        const int fd = suitetest::connectLoopback(port, 4096);
        if (fd < 0) die("connect: " + std::string(std::strerror(errno)));
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        fds.push_back(fd);
    }
    long peak = before, requests = 0;
    int reading = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        // One request per client per round, each its own arrival.
        for (int fd : fds)
            if (::send(fd, "Y", 1, MSG_NOSIGNAL) == 1) ++requests;
        peak = std::max(peak, rssKiB(tarvex));
        // The client that reads is served all along.
        if (fetch(port, 'Y', replySize).size() == replySize) ++reading;
        usleep(2000);
    }
    peak = std::max(peak, rssKiB(tarvex));
    const long hwm = statusKiB(tarvex, "VmHWM:");
    closeAll(fds);
    usleep(500000);
    const long after = rssKiB(tarvex);
    std::printf("\nnever-reading: %d clients, %ld requests in %.1f s, %d replies to a reading client meanwhile\n",
                n, requests, seconds, reading);
    std::printf("tarvex RSS: %ld KiB before, peak %ld KiB (VmHWM %ld KiB over its whole run), %ld KiB after\n",
                before, peak, hwm, after);
    return peak;
}

// ---- the load ------------------------------------------------------------------------------------

struct Result {
    double perSecond = 0;
    double p50us = 0;
    double p99us = 0;
    long replies = 0;
};

Result load(std::uint16_t port, int clients, std::size_t replySize, long replies, double seconds)
{
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    struct Conn {
        int fd;
        std::size_t got;
        Clock::time_point sent;
    };
    std::vector<Conn> conns;
    for (int i = 0; i < clients; ++i) {
        const int fd = connectLoopback(port);
        fcntl(fd, F_SETFL, O_NONBLOCK);
        conns.push_back({fd, 0, {}});
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = std::uint32_t(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
    }
    std::vector<double> latencies;
    latencies.reserve(std::size_t(replies) + std::size_t(clients));
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration<double>(seconds);
    long started = 0;
    for (Conn& c : conns) {
        c.sent = Clock::now();
        ::send(c.fd, "Y", 1, MSG_NOSIGNAL);
        ++started;
    }
    std::vector<epoll_event> events(1024);
    char buf[1 << 16];
    long done = 0;
    int inFlight = clients;
    while (inFlight > 0) {
        const int n = epoll_wait(ep, events.data(), int(events.size()), 1000);
        if (n == 0 && Clock::now() > deadline + std::chrono::seconds(5)) die("the server stopped answering");
        for (int i = 0; i < n; ++i) {
            Conn& c = conns[events[i].data.u32];
            ssize_t r;
            while ((r = ::recv(c.fd, buf, sizeof buf, 0)) > 0) c.got += std::size_t(r);
            if (r == 0) die("the server closed a connection");
            if (c.got < replySize) continue;
            if (c.got > replySize) die("more bytes than one reply");
            const auto now = Clock::now();
            latencies.push_back(std::chrono::duration<double, std::micro>(now - c.sent).count());
            ++done;
            c.got = 0;
            if (started < replies && now < deadline) {
                c.sent = now;
                ::send(c.fd, "Y", 1, MSG_NOSIGNAL);
                ++started;
            } else {
                --inFlight;
            }
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    for (Conn& c : conns) ::close(c.fd);
    ::close(ep);
    std::sort(latencies.begin(), latencies.end());
    Result res;
    res.replies = done;
    res.perSecond = double(done) / elapsed;
    res.p50us = latencies[latencies.size() / 2];
    res.p99us = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    return res;
}

// Field by field median over rounds.
Result median(std::vector<Result> v)
{
    const auto pick = [&](double Result::*m) {
        std::sort(v.begin(), v.end(), [m](const Result& a, const Result& b) { return a.*m < b.*m; });
        return v[v.size() / 2].*m;
    };
    Result r;
    r.perSecond = pick(&Result::perSecond);
    r.p50us = pick(&Result::p50us);
    r.p99us = pick(&Result::p99us);
    return r;
}

long wholeOption(const std::string& option, const std::string& text)
{
    const auto n = common::parseWholeNumber<long>(text);
    if (!n) die(option + " takes a whole number, not " + common::quoted(text));
    return *n;
}

std::vector<int> parseList(const std::string& s)
{
    std::vector<int> v;
    std::size_t p = 0;
    while (p <= s.size()) {
        const std::size_t q = std::min(s.find(',', p), s.size());
        const auto n = common::parseWholeNumber<int>(std::string_view(s).substr(p, q - p));
        if (!n || *n < 0 || *n > 4096) die("lists take numbers from 0 to 4096");
        v.push_back(*n);
        p = q + 1;
    }
    return v;
}

void stop(pid_t pid)
{
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// ---- tarvex.exe under Wine ---------------------------------------------------------------------

// The port of a "Listening on ADDRESS:PORT" line in the file `path`, once one is there.
std::uint16_t awaitListening(const std::string& path, pid_t pid)
{
    for (int i = 0; i < 400; ++i) {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto colon = line.rfind(':');
            if (line.rfind("Listening on ", 0) != 0 || colon == std::string::npos) continue;
            if (const auto port = common::parseWholeNumber<std::uint16_t>(std::string_view(line).substr(colon + 1)))
                return *port;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        usleep(50000);
    }
    die("the Windows server did not listen (see " + path + ")");
}

// `argv` with stdout (and stderr) into `log`; stdin from `input` when it is not -1.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log, int input = -1)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        if (input >= 0) dup2(input, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::perror("exec");
        _exit(127);
    }
    return pid;
}

int compareWindows(const Config& c)
{
    constexpr auto OF = fd::MemoryModel::OF;
    const std::size_t size = fd::modelInfo(OF).areaSize;
    const std::vector<std::uint8_t> frame = bridge::testing::testFrame(OF, 7, size);
    const std::string area = "TcpBenchWin_" + std::to_string(getpid());
    char dir[] = "/tmp/tcp_load_win_XXXXXX";
    if (!mkdtemp(dir)) die("mkdtemp");
    const std::string logs = dir;

    // The Linux tarvex on a POSIX area with the frame.
    platform::AreaError error;
    auto writable = platform::createPosixArea(area, size, error);
    if (!writable) die(error.description);
    std::copy(frame.begin(), frame.end(), writable->bytes().begin());
    std::uint16_t linuxPort = 0;
    const pid_t linuxServer = startTarvex(c, area, logs, linuxPort);

    // The writer makes the mapping and writes the same frame; tarvex.exe serves it.
    int commands[2];
    // Close-on-exec: only the writer's stdin may hold the pipe, so that closing ours ends its input.
    if (pipe2(commands, O_CLOEXEC) != 0) die("pipe");
    const pid_t writer = spawn({c.wine, c.writer, area, std::to_string(size)}, logs + "/writer.log", commands[0]);
    ::close(commands[0]);
    const std::string frameCommand = "frame OF 7\n";
    if (::write(commands[1], frameCommand.data(), frameCommand.size()) != ssize_t(frameCommand.size())) die("writer");
    const pid_t windows = spawn({c.wine, c.windowsTarvex, "--port", "0", "--bind", "127.0.0.1", "--area", area},
                                logs + "/tarvex.log");
    const std::uint16_t windowsPort = awaitListening(logs + "/tarvex.log", windows);

    fd::FlightData record;
    if (fd::decodeArea(frame, OF, record)) die("the frame does not decode");
    const std::string expected = fd::buildReply(record, OF, true);
    for (int i = 0; fetch(windowsPort, 'Y', 1) != expected || fetch(linuxPort, 'Y', 1) != expected; ++i) {
        if (i > 200) die("the servers never served the frame (see " + logs + ")");
        usleep(50000);
    }
    std::printf("tarvex.exe under %s beside the Linux tarvex, the same frame (%zu-byte reply, byte-equal);\n"
                "runs of at most %ld replies or %.1f s, median of %d rounds\n",
                c.wine.c_str(), expected.size(), c.replies, c.seconds, c.rounds);
    std::printf("%8s  %12s %9s %9s  %12s %9s %9s  %6s\n", "clients", "linux rep/s", "p50 us", "p99 us",
                "win rep/s", "p50 us", "p99 us", "ratio");
    for (int n : c.windowsClients) {
        load(linuxPort, n, expected.size(), std::min<long>(c.replies / 10 + n, 2000), c.seconds);  // warm-up
        load(windowsPort, n, expected.size(), std::min<long>(c.replies / 10 + n, 2000), c.seconds);
        std::vector<Result> ls, ws;
        for (int k = 0; k < c.rounds; ++k) {
            ls.push_back(load(linuxPort, n, expected.size(), c.replies, c.seconds));
            ws.push_back(load(windowsPort, n, expected.size(), c.replies, c.seconds));
        }
        const Result l = median(ls);
        const Result w = median(ws);
        std::printf("%8d  %12.0f %9.1f %9.1f  %12.0f %9.1f %9.1f  %6.2f\n", n, l.perSecond, l.p50us, l.p99us,
                    w.perSecond, w.p50us, w.p99us, w.perSecond / l.perSecond);
    }
    ::kill(windows, SIGINT);
    int status = 0;
    waitpid(windows, &status, 0);
    ::close(commands[1]);  // the writer ends at the end of its input
    waitpid(writer, &status, 0);
    stop(linuxServer);
    writable.reset();
    for (const char* f : {"/writer.log", "/tarvex.log"}) ::unlink((logs + f).c_str());
    rmdir(dir);
    return 0;
}

using common::OptionReader;
using V = common::OptionValue;

// Values only as the next argument; a bad one ends the run at once.
constexpr common::OptionRow<Config> kOptions[] = {
    {"--clients", V::Required, "", "", [](OptionReader&, Config& c, const std::string& v) { c.clients = parseList(v); }},
    {"--idle", V::Required, "", "", [](OptionReader&, Config& c, const std::string& v) { c.idle = parseList(v); }},
    {"--cpu-seconds", V::Required, "", "",
     [](OptionReader&, Config& c, const std::string& v) { c.cpuSeconds = std::atof(v.c_str()); }},
    {"--memory", V::None, "", "", common::setSwitch<Config, &Config::memory>},
    {"--replies", V::Required, "", "",
     [](OptionReader& r, Config& c, const std::string& v) { c.replies = wholeOption(r.name(), v); }},
    {"--seconds", V::Required, "", "", [](OptionReader&, Config& c, const std::string& v) { c.seconds = std::atof(v.c_str()); }},
    {"--rounds", V::Required, "", "",
     [](OptionReader& r, Config& c, const std::string& v) {
         c.rounds = static_cast<int>(std::clamp(wholeOption(r.name(), v), 1L, 1000L));
     }},
    {"--memory-replies", V::Required, "", "",
     [](OptionReader& r, Config& c, const std::string& v) { c.memoryReplies = wholeOption(r.name(), v); }},
    {"--tarvex", V::Required, "", "", common::setText<Config, &Config::tarvex>},
    {"--windows-tarvex", V::Required, "", "", common::setText<Config, &Config::windowsTarvex>},
    {"--wine", V::Required, "", "", common::setText<Config, &Config::wine>},
    {"--windows-clients", V::Required, "", "",
     [](OptionReader&, Config& c, const std::string& v) { c.windowsClients = parseList(v); }},
    {"--never-reading", V::Required, "", "",
     [](OptionReader& r, Config& c, const std::string& v) {
         c.neverReading = static_cast<int>(std::clamp(wholeOption(r.name(), v), 0L, 8000L));
     }},
    {"--never-seconds", V::Required, "", "",
     [](OptionReader&, Config& c, const std::string& v) { c.neverSeconds = std::atof(v.c_str()); }},
    {"--help", V::None, "", "",
     [](OptionReader& r, Config& c, const std::string&) {
         c.help = true;
         r.stop();
     }},
};

}  // namespace

int main(int argc, char** argv)
{
    Config c;
    const std::string self = argv[0];
    c.tarvex = self.substr(0, self.rfind('/') + 1) + "tarvex";
    const std::vector<std::string> args(argv + 1, argv + argc);
    common::OptionForm form;
    form.inlineValues = false;
    common::OptionReader read(args, form);
    read.readAll(c, [](common::OptionReader& r, Config&) { die("unknown option " + r.argument()); }, kOptions);
    if (!read.error().empty()) die(read.error());
    if (c.help) {
        std::puts("Usage: tcp_load [--clients 1,16,256,1024,4096] [--idle 0,100,1000,4000]\n"
                  "                [--replies N per run] [--seconds S per run] [--rounds K]\n"
                  "                [--cpu-seconds S] [--memory] [--memory-replies N] [--tarvex PATH]\n"
                  "                [--never-reading N [--never-seconds S]]\n"
                  "       tcp_load --windows-tarvex PATH.exe [--wine PATH] [--windows-clients 1,16,256]\n"
                  "                [--replies N] [--seconds S] [--rounds K] [--tarvex PATH]\n"
                  "                (tarvex.exe under Wine beside the Linux tarvex; WINEPREFIX as set)");
        return 0;
    }
    if (c.replies < 1 || c.seconds <= 0 || c.cpuSeconds <= 0) die("--replies and --seconds must be positive");
    for (int n : c.clients)
        if (n < 1) die("--clients takes numbers from 1 to 4096");
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each table row as it is measured
    if (!c.windowsTarvex.empty()) {
        c.writer = c.windowsTarvex.substr(0, c.windowsTarvex.rfind('/') + 1) + "f4bridge-test-writer.exe";
        for (int n : c.windowsClients)
            if (n < 1) die("--windows-clients takes numbers from 1 to 4096");
        return compareWindows(c);
    }

    // A synthetic flight: every kind of element carries digits, so the reply has a realistic size.
    const std::string area = "TcpBench_" + std::to_string(getpid());
    platform::AreaError error;
    auto writable = platform::createPosixArea(area, fd::kMaxAreaSize, error);
    if (!writable) die(error.description);
    fd::FlightData r;
    for (const fd::FieldDescriptor& f : fd::fieldTable()) {
        if (f.single) r.*f.single = 1234.567f + float(f.order) / 7.0f;
        if (f.integer) r.*f.integer = -1000003 * f.order;
        if (f.text) (r.*f.text).assign("UHF 242.00 STPT  8 AUTO  NAV  ");
    }
    for (std::size_t i = 0; i < fd::kMaxRwrSlots; ++i) {
        r.rwr.RWRSymbol[i] = int(i * 7);
        r.rwr.Bearing[i] = 0.123457f * float(i);
        r.rwr.MissileActivity[i] = r.rwr.MissileLaunch[i] = r.rwr.Selected[i] = r.rwr.Lethality[i] = float(i) / 3.0f;
    }
    fd::encodeArea(r, fd::MemoryModel::OF, writable->bytes());

    char runtime[] = "/tmp/tcp_load_XXXXXX";
    if (!mkdtemp(runtime)) die("mkdtemp");
    std::uint16_t tarvexPort = 0, basePort = 0;
    pid_t tarvex = startTarvex(c, area, runtime, tarvexPort);
    // Wait for the attach and the first copy.
    for (int i = 0; fetch(tarvexPort, 'X', 2) != std::string("\xff\xff", 2); ++i) {
        if (i > 100) die("tarvex never attached");
        usleep(50000);
    }
    usleep(600000);
    const std::string reply = fetch(tarvexPort, 'Y', 1);
    if (reply != fd::buildReply(r, fd::MemoryModel::OF, true)) die("tarvex's reply differs from what was written");
    const pid_t baseline = startBaseline(reply, basePort);

    std::printf("reply: %zu bytes; runs of at most %ld replies or %.1f s, median of %d rounds\n", reply.size(),
                c.replies, c.seconds, c.rounds);
    std::printf("%8s  %12s %9s %9s  %12s %9s %9s  %6s\n", "clients", "base rep/s", "p50 us", "p99 us",
                "tarvex rep/s", "p50 us", "p99 us", "ratio");
    const long rssBefore = rssKiB(tarvex);
    bool allMet = true;
    for (int n : c.clients) {
        load(basePort, n, reply.size(), std::min<long>(c.replies / 10 + n, 2000), c.seconds);  // warm-up
        load(tarvexPort, n, reply.size(), std::min<long>(c.replies / 10 + n, 2000), c.seconds);
        // Alternating rounds, medians: the machine's own noise hits both servers alike.
        std::vector<Result> bs, ts;
        for (int k = 0; k < c.rounds; ++k) {
            bs.push_back(load(basePort, n, reply.size(), c.replies, c.seconds));
            ts.push_back(load(tarvexPort, n, reply.size(), c.replies, c.seconds));
        }
        const Result b = median(bs);
        const Result t = median(ts);
        const double ratio = t.perSecond / b.perSecond;
        allMet = allMet && ratio >= 0.9;
        std::printf("%8d  %12.0f %9.1f %9.1f  %12.0f %9.1f %9.1f  %6.2f\n", n, b.perSecond, b.p50us, b.p99us,
                    t.perSecond, t.p50us, t.p99us, ratio);
    }
    std::printf("target ratio >= 0.90 at every N: %s\n", allMet ? "met" : "NOT met");
    std::printf("tarvex RSS: %ld KiB before the runs, %ld KiB after\n", rssBefore, rssKiB(tarvex));

    // One active client beside idle connections: with every open socket handed to the system at
    // every wake-up, the rate falls with the idle count; with a readiness set it should not.
    if (!c.idle.empty()) {
        std::printf("\n%8s  %12s %12s  %6s  %10s\n", "idle", "base rep/s", "tarvex rep/s", "ratio", "vs 0 idle");
        double tarvexAtZero = 0;
        double at1000 = -1;
        for (int idle : c.idle) {
            std::vector<int> baseIdle = openIdle(basePort, idle);
            std::vector<int> tarvexIdle = openIdle(tarvexPort, idle);
            usleep(200000);  // let both servers take every connection first
            load(basePort, 1, reply.size(), 2000, c.seconds);  // warm-up
            load(tarvexPort, 1, reply.size(), 2000, c.seconds);
            std::vector<Result> bs, ts;
            for (int k = 0; k < c.rounds; ++k) {
                bs.push_back(load(basePort, 1, reply.size(), c.replies, c.seconds));
                ts.push_back(load(tarvexPort, 1, reply.size(), c.replies, c.seconds));
            }
            closeAll(baseIdle);
            closeAll(tarvexIdle);
            const Result b = median(bs);
            const Result t = median(ts);
            if (idle == 0) tarvexAtZero = t.perSecond;
            const double vsZero = tarvexAtZero > 0 ? t.perSecond / tarvexAtZero : 0;
            if (idle == 1000) at1000 = vsZero;
            std::printf("%8d  %12.0f %12.0f  %6.2f  %10.2f\n", idle, b.perSecond, t.perSecond,
                        t.perSecond / b.perSecond, vsZero);
            usleep(200000);
        }
        if (at1000 >= 0)
            std::printf("target 1000 idle >= 0.80 of 0 idle: %.2f %s\n", at1000, at1000 >= 0.8 ? "met" : "NOT met");
    }

    // Idle CPU of a server that ticks every millisecond: 0 and then 1000 idle connections.
    {
        stop(tarvex);
        tarvex = -1;
        std::uint16_t fastPort = 0;
        const pid_t fast = startTarvex(c, area, runtime, fastPort, "1");
        for (int i = 0; fetch(fastPort, 'X', 2) != std::string("\xff\xff", 2); ++i) {
            if (i > 100) die("tarvex --interval 1 never attached");
            usleep(50000);
        }
        const auto measure = [&] {
            usleep(300000);
            const double before = cpuSeconds(fast);
            const auto start = Clock::now();
            usleep(useconds_t(c.cpuSeconds * 1e6));
            const double wall = std::chrono::duration<double>(Clock::now() - start).count();
            return (cpuSeconds(fast) - before) / wall;
        };
        const double none = measure();
        std::vector<int> idle = openIdle(fastPort, 1000);
        const double many = measure();
        closeAll(idle);
        const double ratio = none > 0 ? many / none : 0;
        std::printf("\nidle CPU at --interval 1: %.1f%% with 0 idle connections, %.1f%% with 1000; ratio %.2f\n",
                    100 * none, 100 * many, ratio);
        std::printf("target ratio <= 1.50: %s\n", ratio <= 1.5 ? "met" : "NOT met");
        stop(fast);
        tarvex = startTarvex(c, area, runtime, tarvexPort);
        for (int i = 0; fetch(tarvexPort, 'X', 2) != std::string("\xff\xff", 2); ++i) {
            if (i > 100) die("tarvex never attached");
            usleep(50000);
        }
        usleep(600000);
    }

    if (c.memory) {
        load(tarvexPort, 16, reply.size(), 20000, 1e9);  // warm-up: the allocator settles
        const long before = rssKiB(tarvex);
        const Result m = load(tarvexPort, 16, reply.size(), 1000000, 1e9);
        const long afterReplies = rssKiB(tarvex);
        std::printf("\nmemory: %ld replies to 16 clients at %.0f rep/s; tarvex RSS %ld KiB -> %ld KiB\n", m.replies,
                    m.perSecond, before, afterReplies);
        // Connections opened and closed, each with one request, in batches that stay open together.
        long opened = 0;
        while (opened < 20000) {
            std::vector<int> batch = openIdle(tarvexPort, 100);
            for (int fd : batch) ::send(fd, "X", 1, MSG_NOSIGNAL);
            char answer[2];
            for (int fd : batch)
                if (::recv(fd, answer, 2, MSG_WAITALL) != 2) die("no activity answer");
            closeAll(batch);
            opened += 100;
        }
        usleep(300000);
        const long afterConnections = rssKiB(tarvex);
        std::printf("memory: %ld connections opened and closed; tarvex RSS %ld KiB -> %ld KiB\n", opened, afterReplies,
                    afterConnections);
        // Flat: within what the allocator keeps around, far below a leak of a byte per reply.
        const bool flat = afterReplies - before <= kFlatKiB && afterConnections - afterReplies <= kFlatKiB;
        std::printf("target memory flat (each step grows at most %ld KiB): %s\n", kFlatKiB, flat ? "met" : "NOT met");
    }
    if (c.neverReading > 0) {
        const long peak = neverReadingRun(tarvex, tarvexPort, c.neverReading, c.neverSeconds, reply.size());
        std::printf("target peak RSS under 64 MiB through the run: %s\n", peak < 64 * 1024 ? "met" : "NOT met");
    }
    if (c.memoryReplies > 0) {
        const long before = rssKiB(tarvex);
        const Result m = load(tarvexPort, 16, reply.size(), c.memoryReplies, 1e9);
        std::printf("memory run: %ld replies to 16 clients at %.0f rep/s; tarvex RSS %ld KiB -> %ld KiB\n",
                    m.replies, m.perSecond, before, rssKiB(tarvex));
    }
    stop(baseline);
    stop(tarvex);
    rmdir(runtime);
    return 0;
}
