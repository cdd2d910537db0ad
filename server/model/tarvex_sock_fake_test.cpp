// TarvexSock and the server model over in-memory sockets: what a wake-up costs, every
// per-connection rule, and running out of descriptors.
#include "server/model/server_model.h"
#include "server/model/tarvex_sock.h"

#include "flightdata/reply.h"
#include "platform/stream_sockets.h"
#include "testing/list_sink.h"
#include "testing/fake_stream_sockets.h"
#include "testing/fake_area_source.h"
#include "testing/qt_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct TextSource : server::ReplySource {
    std::string reply = "\rfull reply\r";
    int built = 0;
    bool isActive() const override { return true; }
    std::string_view fullReply() override
    {
        ++built;
        return reply;
    }
};

struct FakeSock : ::testing::Test {
    platform::FakeStreamSockets net{256};
    TextSource source;
    server::TarvexSock sock{source, &net};
    QStringList notices;
    std::vector<int> counts;

    void SetUp() override
    {
        suitetest::ensureApplication();
        QString error;
        int number = 0;
        ASSERT_TRUE(sock.listen(QHostAddress(QHostAddress::LocalHost), 0, error, number)) << error.toStdString();
        QObject::connect(&sock, &server::TarvexSock::notice, [this](const QString& n) { notices << n; });
        QObject::connect(&sock, &server::TarvexSock::countChanged, [this](int n) { counts.push_back(n); });
    }
    // Wake-ups until nothing is ready; how many it took.
    int settle()
    {
        int wakes = 0;
        std::array<platform::SocketEvent, 1> probe;
        for (; wakes < 10000 && net.ready(probe) > 0; ++wakes) sock.serviceReady();
        return wakes;
    }
    int client()
    {
        const int t = net.connect();
        settle();
        return t;
    }
    bool watched(int ticket, bool read, bool write) const
    {
        bool r = false, w = false;
        return net.isWatched(net.serverSide(ticket), &r, &w) && r == read && w == write;
    }
};

// 1000 idle connections cost a request nothing: one receive and one send, whoever else is open.
TEST_F(FakeSock, AWakeUpCostsTheReadySocketsNotTheOpenOnes)
{
    platform::FakeStreamSockets big{4096};
    server::TarvexSock wide{source, &big};
    QString error;
    int number = 0;
    ASSERT_TRUE(wide.listen(QHostAddress(QHostAddress::LocalHost), 0, error, number));
    for (int i = 0; i < 1000; ++i) big.connect();
    const int active = big.connect();
    std::array<platform::SocketEvent, 1> probe;
    for (int i = 0; i < 100 && big.ready(probe) > 0; ++i) wide.serviceReady();
    ASSERT_EQ(wide.openConnections(), 1001);

    for (const char* request : {"X", "Y"}) {
        const int receives = big.receives();
        const int sends = big.sends();
        big.clientSend(active, request);
        wide.serviceReady();
        EXPECT_EQ(big.receives() - receives, 1) << request;
        EXPECT_EQ(big.sends() - sends, 1) << request;
    }
    EXPECT_EQ(big.clientReceived(active), std::string("\xff\xff", 2) + source.reply);
}

// Answers the system does not take at once wait, in order, with the socket watched for room only
// while they wait; a client that ends its side gets them before the close.
TEST_F(FakeSock, WaitingAnswersHalfCloseAndVanishingClients)
{
    const int c = client();
    ASSERT_EQ(sock.openConnections(), 1);
    EXPECT_TRUE(watched(c, true, false));

    net.setSendRoom(c, 5);
    net.clientSend(c, "Y");
    settle();
    EXPECT_TRUE(watched(c, true, true)) << "room is watched while answers wait";
    net.clientSend(c, "X");
    settle();
    net.clientEnd(c);
    settle();
    EXPECT_EQ(sock.openConnections(), 1) << "answers still wait";
    EXPECT_TRUE(watched(c, false, true)) << "an ended client is not read again";

    net.setSendRoom(c, std::size_t(-1));
    settle();
    EXPECT_EQ(net.clientReceived(c), source.reply + std::string("\xff\xff", 2));
    EXPECT_TRUE(net.closedByServer(c));
    EXPECT_EQ(sock.openConnections(), 0);

    const int gone = client();
    net.clientVanish(gone);
    settle();
    EXPECT_TRUE(net.closedByServer(gone));
    EXPECT_EQ(counts, (std::vector<int>{1, 0, 1, 0}));
    EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
}

TEST_F(FakeSock, ReaderThatNeverReadsIsDroppedAtTheQueueLimit)
{
    sock.setQueueLimit(100);
    const int slow = client();
    const int good = client();
    net.setSendRoom(slow, 0);
    for (int i = 0; i < 20 && !net.closedByServer(slow); ++i) {
        net.clientSend(slow, "Y");
        settle();
    }
    EXPECT_TRUE(net.closedByServer(slow));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith("dropped client 127.0.0.1:")) << notices[0].toStdString();
    net.clientSend(good, "Y");
    settle();
    EXPECT_EQ(net.clientReceived(good), source.reply);
}

// Many readers that never read, each below its own limit: together they may hold no more than
// the budget; past it the largest queues go first, the reading client is served on, and the
// memory of the queues is given back once they are gone.
TEST_F(FakeSock, NeverReadingClientsTogetherStayWithinTheBudget)
{
    source.reply = std::string(1000, 'r');
    sock.setQueueLimit(100000);
    sock.setQueueBudget(20000);
    const int good = client();
    std::vector<int> slow;
    for (int i = 0; i < 30; ++i) {
        slow.push_back(client());
        net.setSendRoom(slow.back(), 0);
    }
    // Client i asks i + 1 times: the later ones hold the largest queues.
    std::size_t peak = 0;
    for (std::size_t i = 0; i < slow.size(); ++i) {
        for (std::size_t k = 0; k <= i; ++k) {
            net.clientSend(slow[i], "Y");
            settle();
            peak = std::max(peak, sock.queuedTotal());
        }
        net.clientSend(good, "Y");
        settle();
        EXPECT_EQ(net.clientReceived(good), source.reply) << "after client " << i;
    }
    EXPECT_LE(peak, 20000u) << "the budget holds for all clients together";
    EXPECT_GT(notices.size(), 0);
    for (const QString& n : notices) EXPECT_TRUE(n.contains("for all clients used")) << n.toStdString();
    // One notice per client dropped.
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < slow.size(); ++i)
        if (net.closedByServer(slow[i])) ++dropped;
    EXPECT_EQ(dropped, std::size_t(notices.size()));
    for (const int c : slow) net.clientVanish(c);
    settle();
    EXPECT_EQ(sock.queuedTotal(), 0u) << "every queue gave its memory back";
    EXPECT_EQ(sock.openConnections(), 1);
}

// At the descriptor limit every waiting client is taken and closed at once (no wake-up finds the
// same one again), the shortage is told once, and clients are served again once descriptors free.
TEST_F(FakeSock, OutOfDescriptorsShedsClientsWithoutSpinningAndRecovers)
{
    const int served = client();
    std::vector<int> held;
    for (int fd; (fd = net.take()) >= 0;) held.push_back(fd);

    std::vector<int> turnedAway;
    for (int i = 0; i < 20; ++i) turnedAway.push_back(net.connect());
    const int wakes = settle();
    EXPECT_LE(wakes, 2) << "a wake-up takes every waiting client";
    for (int t : turnedAway) EXPECT_TRUE(net.closedByServer(t));
    ASSERT_EQ(notices.size(), 1) << notices.join('|').toStdString();
    EXPECT_TRUE(notices[0].startsWith("new connections are closed at once")) << notices[0].toStdString();

    net.clientSend(served, "X");
    settle();
    EXPECT_EQ(net.clientReceived(served), std::string("\xff\xff", 2)) << "open clients are served on";

    for (int fd : held) net.release(fd);
    const int later = client();
    EXPECT_FALSE(net.closedByServer(later));
    net.clientSend(later, "Y");
    settle();
    EXPECT_EQ(net.clientReceived(later), source.reply);
    EXPECT_EQ(sock.openConnections(), 2);
    EXPECT_EQ(notices.size(), 1);
}

// Connections never take the descriptors kept for the area and the bus.
TEST_F(FakeSock, ConnectionsLeaveTheReserveFree)
{
    std::vector<int> clients;
    for (int i = 0; i < 300; ++i) clients.push_back(net.connect());
    settle();
    EXPECT_LE(net.openCount(), 256 - server::TarvexSock::kDescriptorReserve);
    EXPECT_GE(256 - net.openCount(), server::TarvexSock::kDescriptorReserve);
    EXPECT_GT(sock.openConnections(), 200);
    ASSERT_EQ(notices.size(), 1);
    int fd = -1;
    for (int i = 0; i < server::TarvexSock::kDescriptorReserve; ++i) {
        fd = net.take();
        EXPECT_GE(fd, 0) << "reserve descriptor " << i;
    }
}

// When accepting cannot go on (no memory for a connection), it pauses: the listener is not
// watched, so no wake-up comes back for the same client, and it resumes after a while.
TEST_F(FakeSock, AcceptingThatCannotGoOnPausesAndResumes)
{
    const int waiting = net.connect();
    net.failNextAccept(ENOBUFS);
    sock.serviceReady();
    const int accepts = net.acceptCalls();
    EXPECT_FALSE(net.isWatched(3)) << "the listener rests";
    for (int i = 0; i < 10; ++i) sock.serviceReady();
    EXPECT_EQ(net.acceptCalls(), accepts) << "nothing is tried while paused";
    EXPECT_EQ(notices.size(), 1);

    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000 && sock.openConnections() == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        settle();
    }
    EXPECT_EQ(sock.openConnections(), 1) << "accepting resumed";
    EXPECT_FALSE(net.closedByServer(waiting));
}

// The server model over the fake: listening, the count and the answers as over real sockets.
TEST(FakeModel, ServesOverTheSocketInterface)
{
    suitetest::ensureApplication();
    platform::FakeAreaSource areas;
    platform::FakeStreamSockets net;
    suitetest::ListSink sink;
    server::ServerModel model(areas, &net, "FakeModelArea", sink, [] {}, [](int) {});
    model.setPortText("1001");
    model.start();
    model.setTransmit(true);
    ASSERT_TRUE(model.isListening());
    EXPECT_EQ(model.listeningPort(), 1001);
    const int c = net.connect();
    model.sockets().serviceReady();
    EXPECT_EQ(model.connectionCount(), 1);
    net.clientSend(c, "X");
    model.sockets().serviceReady();
    EXPECT_EQ(net.clientReceived(c), std::string("\0\0", 2));
    net.clientSend(c, "Y");
    model.sockets().serviceReady();
    EXPECT_EQ(net.clientReceived(c), fd::buildReply(fd::FlightData{}, fd::MemoryModel::OF, false));
    model.shutdown(0);
    EXPECT_TRUE(net.closedByServer(c));
    EXPECT_EQ(net.openCount(), 0) << "every descriptor closed, the spare too";
    EXPECT_TRUE(sink.shown.empty());
}

// A descriptor shortage while attaching is no attach error: the model says so once (no box), keeps
// running and attaches at a later tick.
TEST(FakeModel, DescriptorShortageAtAttachIsANoticeNotAnEnd)
{
    suitetest::ensureApplication();
    platform::FakeAreaSource areas;
    suitetest::ListSink sink;
    std::vector<int> ends;
    server::ServerModel model(areas, "ShortModelArea", sink, [] {}, [&](int status) { ends.push_back(status); });
    QStringList notices;
    QObject::connect(&model, &server::ServerModel::notice, [&](const QString& n) { notices << n; });
    model.start();
    areas.create("ShortModelArea", fd::kMaxAreaSize);
    for (int i = 0; i < 3; ++i) {
        areas.failNextOpen({platform::AreaError::Kind::OutOfDescriptors, EMFILE, "opening /ShortModelArea: Too many open files"});
        model.tick();
    }
    EXPECT_EQ(notices.size(), 1) << notices.join('|').toStdString();
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_TRUE(ends.empty());
    EXPECT_FALSE(model.isActive());
    model.tick();
    EXPECT_TRUE(model.isActive());
    model.shutdown(0);
}

}  // namespace
