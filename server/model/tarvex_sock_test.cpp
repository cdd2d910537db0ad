// TarvexSock on its own, over real loopback sockets: answers larger than the system takes at once,
// a client that closes its sending side, and a shutdown asked for while a client is being dropped.
#include "server/model/tarvex_sock.h"

#include "testing/event_pump.h"
#include "testing/loopback.h"
#include "testing/qt_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <string>

namespace {

// Every full reply is big and differs from the one before, so order and completeness show.
struct BigSource : server::ReplySource {
    std::size_t size = 1024 * 1024;
    int served = 0;
    std::string current;
    bool isActive() const override { return true; }
    std::string_view fullReply() override
    {
        current = replyNumber(served++);
        return current;
    }
    std::string replyNumber(int k) const
    {
        std::string r(size, static_cast<char>('a' + k % 26));
        r.replace(0, 8, std::to_string(10000000 + k));
        return r;
    }
};

// Lets the server run a short while.
void settle() { suitetest::pumpFor(200); }
using suitetest::pumpUntil;

int connectTo(quint16 port, int receiveBuffer = 0) { return suitetest::connectLoopback(port, receiveBuffer); }

// Reads until `n` bytes or the end of the connection, pumping the server meanwhile. `ended` says
// whether the end came.
std::string receive(int fd, std::size_t n, bool* ended = nullptr) { return suitetest::receivePumping(fd, n, 20000, ended); }

struct Sock : ::testing::Test {
    BigSource source;
    server::TarvexSock sock{source};
    quint16 port = 0;
    void SetUp() override
    {
        suitetest::ensureApplication();
        QString error;
        int number = 0;
        ASSERT_TRUE(sock.listen(QHostAddress(QHostAddress::LocalHost), 0, error, number)) << error.toStdString();
        port = sock.serverPort();
    }
};

TEST_F(Sock, AnswersThatWaitForTheReaderArriveWholeAndInOrder)
{
    sock.setQueueLimit(16 * 1024 * 1024);
    const int fd = connectTo(port, 4096);
    ASSERT_GE(fd, 0);
    pumpUntil([&] { return sock.openConnections() == 1; });
    // Three requests while nothing is read: the second and third answers go behind the first.
    for (int i = 0; i < 3; ++i) {
        const int before = source.served;
        ASSERT_EQ(::send(fd, "Y", 1, 0), 1);
        pumpUntil([&] { return source.served == before + 1; });
    }
    ASSERT_EQ(source.served, 3);
    ASSERT_EQ(::send(fd, "X", 1, 0), 1);
    const std::string expected =
        source.replyNumber(0) + source.replyNumber(1) + source.replyNumber(2) + std::string("\xff\xff", 2);
    const std::string got = receive(fd, expected.size());
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the answers came back in pieces or out of order";
    EXPECT_EQ(sock.openConnections(), 1);
    ::close(fd);
    pumpUntil([&] { return sock.openConnections() == 0; });
    EXPECT_EQ(sock.openConnections(), 0);
}

TEST_F(Sock, ClientThatStopsSendingGetsItsAnswerThenTheClose)
{
    source.size = 16 * 1024 * 1024;  // more than the system's send buffer can take
    sock.setQueueLimit(32 * 1024 * 1024);
    std::vector<int> counts;
    QObject::connect(&sock, &server::TarvexSock::countChanged, [&](int n) { counts.push_back(n); });
    const int fd = connectTo(port, 4096);
    ASSERT_GE(fd, 0);
    pumpUntil([&] { return sock.openConnections() == 1; });
    ASSERT_EQ(::send(fd, "Y", 1, 0), 1);
    pumpUntil([&] { return source.served == 1; });
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
    // The end of the client's side is seen while most of the answer still waits.
    settle();
    EXPECT_EQ(sock.openConnections(), 1) << "closed before the answer was out";
    bool ended = false;
    const std::string got = receive(fd, source.size + 1, &ended);
    EXPECT_TRUE(got == source.replyNumber(0)) << got.size() << " bytes";
    EXPECT_TRUE(ended);
    pumpUntil([&] { return sock.openConnections() == 0; });
    EXPECT_EQ(sock.openConnections(), 0);
    EXPECT_EQ(counts, (std::vector<int>{1, 0}));
    ::close(fd);
}

TEST_F(Sock, ShutdownAskedForWhileDroppingAClientClosesEverything)
{
    sock.setQueueLimit(64 * 1024);
    source.size = 16 * 1024 * 1024;
    QStringList notices;
    QObject::connect(&sock, &server::TarvexSock::notice, [&](const QString& n) {
        notices << n;
        sock.closeAll();
    });
    const int other = connectTo(port);
    const int slow = connectTo(port, 4096);
    ASSERT_GE(other, 0);
    ASSERT_GE(slow, 0);
    pumpUntil([&] { return sock.openConnections() == 2; });
    ASSERT_EQ(::send(slow, "Y", 1, 0), 1);  // more than the limit for a reader that reads nothing
    pumpUntil([&] { return sock.openConnections() == 0; });
    EXPECT_EQ(sock.openConnections(), 0);
    EXPECT_FALSE(sock.isListening());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith("dropped client 127.0.0.1:")) << notices[0].toStdString();
    bool ended = false;
    receive(other, 1, &ended);
    EXPECT_TRUE(ended) << "the other client was left open";
    EXPECT_LT(connectTo(port), 0) << "still accepting";
    // Events still queued for the closed connections find nothing to act on.
    settle();
    ::close(other);
    ::close(slow);
}

// A reply that cannot be built is reported, nothing is sent, and the connection goes on serving.
TEST_F(Sock, FailedReplyBuildIsReportedAndTheConnectionStaysOpen)
{
    struct FailingOnce : server::ReplySource {
        bool failed = false;
        bool isActive() const override { return true; }
        std::string_view fullReply() override
        {
            if (!failed) {
                failed = true;
                throw std::bad_alloc();
            }
            return "\rreply\r";
        }
    } failing;
    server::TarvexSock other{failing};
    QString error;
    int number = 0;
    ASSERT_TRUE(other.listen(QHostAddress(QHostAddress::LocalHost), 0, error, number));
    QStringList reports;
    QObject::connect(&other, &server::TarvexSock::replyFailed,
                     [&](const QString& description, int n) { reports << description + " " + QString::number(n); });
    const int fd = connectTo(other.serverPort());
    ASSERT_GE(fd, 0);
    pumpUntil([&] { return other.openConnections() == 1; });
    ASSERT_EQ(::send(fd, "Y", 1, 0), 1);
    pumpUntil([&] { return !reports.isEmpty(); });
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].endsWith(" 7")) << reports[0].toStdString();
    ASSERT_EQ(::send(fd, "Y", 1, 0), 1);
    EXPECT_EQ(receive(fd, 7), "\rreply\r") << "the first request got nothing, the second its reply";
    EXPECT_EQ(other.openConnections(), 1);
    ::close(fd);
}

}  // namespace
