// tarvex-probe: a small client of the data server's TCP protocol.
#include "probe.h"

#include "client/flight_data_object.h"
#include "flightdata/reply.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The handler only sets this flag, which is about all a signal handler may portably do; the loops
// look at it before each round and during the pause.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

int fail(const std::string& text)
{
    std::fprintf(stderr, "tarvex-probe: %s\n", text.c_str());
    return 1;
}

// Clamps at 0 because a negative timeout makes poll() wait without limit. Fractions are cut off:
// 0.4 ms left gives 0, which still lets poll() report what is already there.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Connects within the timeout; -1 and `error` on failure.
int connectTo(const probe::Options& o, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (const int rc = getaddrinfo(o.host.c_str(), o.port.c_str(), &hints, &list); rc != 0) {
        error = "cannot resolve " + o.host + ": " + gai_strerror(rc);
        return -1;
    }
    // One deadline covers all addresses of the host and starts after the lookup. With 2000 ms, a
    // first address that fails after 1500 leaves 500 for the next.
    const auto deadline = Clock::now() + std::chrono::milliseconds(o.timeoutMs);
    int fd = -1;
    error = "cannot connect to " + o.host + ":" + o.port;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect usually ends here with EINPROGRESS. The socket turns writable
        // when the attempt is over, whether it worked or not, so SO_ERROR has to tell which; its
        // value goes into errno for the message below.
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, remainingMs(deadline)) == 1) {
                int so = 0;
                socklen_t len = sizeof so;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &len);
                rc = so == 0 ? 0 : -1;
                errno = so;
            } else {
                errno = ETIMEDOUT;
            }
        }
        if (rc != 0) {
            error = "cannot connect to " + o.host + ":" + o.port + ": " + std::strerror(errno);
            if (errno == ETIMEDOUT) error += " (no answer within " + std::to_string(o.timeoutMs) + " ms)";
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    return fd;
}

bool sendAll(int fd, char request)
{
    // MSG_NOSIGNAL turns a write to a closed connection into a failed call; otherwise SIGPIPE
    // would end the probe without its message.
    return ::send(fd, &request, 1, MSG_NOSIGNAL) == 1;
}

// Reads whatever arrives within the deadline into the assembler; false on timeout or close.
bool receiveSome(int fd, const probe::Options& o, fd::ReplyAssembler& in, Clock::time_point deadline,
                 std::string& error)
{
    pollfd p{fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, remainingMs(deadline));
    if (rc <= 0) {
        error = rc == 0 ? "no answer from " + o.host + ":" + o.port + " within " + std::to_string(o.timeoutMs) + " ms"
                        : std::string("poll: ") + std::strerror(errno);
        return false;
    }
    char buf[16384];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
        error = n == 0 ? "the server closed the connection" : std::string("recv: ") + std::strerror(errno);
        return false;
    }
    in.append({buf, static_cast<std::size_t>(n)});
    return true;
}

// False when the round could not be written out (a full disk, say).
bool print(const probe::Options& o, bool active, const fd::FlightData& record, bool replyActive)
{
    std::printf("active: %s\n", active ? "yes" : "no");
    for (const fd::FieldDescriptor* f : o.fields)
        for (const std::string& line : probe::formatFieldLines(*f, record, replyActive))
            std::printf("%s\n", line.c_str());
    std::printf("\n");
    // Flushing per round makes watched output appear at once even in a pipe and brings a write
    // error to light now; ferror() also catches one from an earlier printf().
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// Reads errno, so it has to be called straight after print() has failed.
std::string writeError() { return std::string("cannot write the output: ") + std::strerror(errno); }

// One round: the activity answer, then a full reply, printed.
bool round(int fd, const probe::Options& o, fd::ReplyAssembler& in, std::string& error)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(o.timeoutMs);
    if (!sendAll(fd, fd::kActivityQuery)) {
        error = "send failed";
        return false;
    }
    std::optional<bool> active;
    // Tests whether an answer is there, not what it says: a "no" ends the loop too. The assembler
    // is asked before the socket, as the bytes may already be in it.
    while (!(active = in.takeActivityAnswer()))
        if (!receiveSome(fd, o, in, deadline, error)) return false;

    // The second request gets the full timeout again, so the waits of one round may add up to
    // twice timeoutMs, 4000 ms by default.
    deadline = Clock::now() + std::chrono::milliseconds(o.timeoutMs);
    if (!sendAll(fd, fd::kDataRequest)) {
        error = "send failed";
        return false;
    }
    fd::FlightData record;
    bool replyActive = false;
    // Stored ends the loop, Discarded ends the round, and any other result leads to another read.
    // The deadline is not renewed, so a slow trickle cannot extend the wait.
    for (;;) {
        const auto r = in.takeReply(record, replyActive);
        if (r == fd::ReplyAssembler::Result::Stored) break;
        if (r == fd::ReplyAssembler::Result::Discarded) {
            error = "the answer is not a flight data reply";
            return false;
        }
        if (!receiveSome(fd, o, in, deadline, error)) return false;
    }
    if (!print(o, *active, record, replyActive)) {
        error = writeError();
        return false;
    }
    return true;
}

// The same rounds through the automation object: Tarvexy, then FillFlightData and the reads.
int runDbus(int argc, char** argv, const probe::Options& o)
{
    QCoreApplication app(argc, argv);
    client::FlightDataObject object(o.timeoutMs);
    QString error;
    if (!object.create(QDBusConnection::sessionBus(), &error))
        return fail("cannot create Tarvex.clsFlightData: " + error.toStdString());
    fd::FlightData record;
    for (int n = 1; !g_stop; ++n) {
        const std::optional<bool> active = object.tarvexy();
        if (!active || !object.poll(record))
            return fail("Tarvex.clsFlightData on the session bus failed: " + object.lastError().toStdString());
        // There is one activity value on this path, so it serves both the heading and the Tarvexy
        // field; over TCP the two come from separate answers.
        if (!print(o, *active, record, *active)) return fail(writeError());
        // Checked before the pause, so the last round is not followed by a wait. --count 3 leaves
        // at n = 3, and 0 sets no limit.
        if (!o.watch || (o.count && n >= o.count)) break;
        const auto until = Clock::now() + std::chrono::milliseconds(o.intervalMs);
        while (!g_stop && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const probe::Parsed p = probe::parseCommandLine({argv + 1, argv + argc});
    if (!p.error.empty()) {
        std::fprintf(stderr, "tarvex-probe: %s\n", p.error.c_str());
        return 2;
    }
    const probe::Options& o = p.options;
    if (o.help) {
        std::fputs(probe::usageText().c_str(), stdout);
        return 0;
    }
    if (o.version) {
        std::printf("tarvex-probe %s\n", SUITE_VERSION);
        return 0;
    }
    if (o.list) {
        std::fputs(probe::listText().c_str(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    if (o.dbus) return runDbus(argc, argv, o);
    std::string error;
    const int fd = connectTo(o, error);
    if (fd < 0) return fail(error);
    // Lives across rounds like the connection, so bytes received beyond one answer are not thrown
    // away with the round.
    fd::ReplyAssembler in;
    int status = 0;
    for (int n = 1; !g_stop; ++n) {
        if (!round(fd, o, in, error)) {
            status = fail(error);
            break;
        }
        if (!o.watch || (o.count && n >= o.count)) break;
        // The pause counts from the end of the round and is slept in steps of 10 ms, so that a
        // signal ends it soon even when the interval is an hour.
        const auto until = Clock::now() + std::chrono::milliseconds(o.intervalMs);
        while (!g_stop && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    // Still 0 when a signal stopped the loop between rounds.
    return status;
}
