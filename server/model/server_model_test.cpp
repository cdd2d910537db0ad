#include "server/model/server_model.h"

#include "server/core/messages.h"

#include "flightdata/reply.h"
#include "testing/fake_area_source.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using fd::MemoryModel;

int argc = 1;
char arg0[] = "server_model_test";
char* argv[] = {arg0, nullptr};
QCoreApplication& app()
{
    static QCoreApplication a(argc, argv);
    return a;
}

struct RecordingSink : server::MessageSink {
    std::vector<std::pair<std::string, std::string>> messages;
    std::function<void()> during;  // runs while the "box" is open, as a nested event loop would
    void showMessage(std::string_view title, std::string_view text) override
    {
        messages.emplace_back(title, text);
        if (during) during();
    }
};

// A model over an in-memory area with every hook observable.
struct Model : ::testing::Test {
    platform::FakeAreaSource areas;
    RecordingSink sink;
    int yields = 0;
    std::vector<int> ends;
    std::function<void()> duringYield;
    std::unique_ptr<server::ServerModel> model;

    void SetUp() override
    {
        app();
        model = std::make_unique<server::ServerModel>(
            areas, "ModelArea", sink,
            [this] {
                ++yields;
                if (duringYield) duringYield();
            },
            [this](int status) { ends.push_back(status); });
    }
    std::shared_ptr<std::vector<std::uint8_t>> simulator(float kias)
    {
        auto area = areas.create("ModelArea", fd::kMaxAreaSize);
        fd::FlightData r;
        r.KIAS = kias;
        fd::encodeArea(r, MemoryModel::OF, *area);
        return area;
    }
    // Attach then copy, then shrink the area so the next tick fails.
    void oneRefreshError(const std::shared_ptr<std::vector<std::uint8_t>>& area)
    {
        area->resize(fd::kMaxAreaSize);
        model->tick();
        model->tick();
        area->resize(10);
        model->tick();
    }
};

TEST_F(Model, StartUpThenAttachAndCopy)
{
    std::vector<bool> statuses;
    QObject::connect(model.get(), &server::ServerModel::statusChanged, [&](bool a) { statuses.push_back(a); });
    model->start();
    EXPECT_TRUE(model->timer().isActive());
    EXPECT_EQ(model->timer().interval(), 250);
    EXPECT_EQ(model->memoryModel(), MemoryModel::OF);
    model->tick();
    EXPECT_FALSE(model->isActive());
    simulator(180.0f);
    model->tick();
    EXPECT_TRUE(model->isActive());
    EXPECT_EQ(model->rawRecord(MemoryModel::OF).KIAS, 0.0f);
    model->tick();
    EXPECT_EQ(model->rawRecord(MemoryModel::OF).KIAS, 180.0f);
    EXPECT_EQ(statuses, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(yields, 4) << "start-up, both attach routines and the copy tick yield";
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(Model, FifthRefreshErrorEndsTheServerFourDoNot)
{
    model->start();
    auto area = simulator(1.0f);
    for (int i = 0; i < 4; ++i) oneRefreshError(area);
    EXPECT_TRUE(ends.empty());
    ASSERT_EQ(sink.messages.size(), 4u);
    EXPECT_EQ(sink.messages[0].first, "Tarvex Error Message");
    EXPECT_EQ(sink.messages[0].second,
              "Error: The shared memory area holds 10 bytes, fewer than the 1948 of Open Falcon\r"
              "Has Occurred In Tarvex");
    oneRefreshError(area);
    EXPECT_EQ(ends, std::vector<int>{1});
    EXPECT_EQ(sink.messages.size(), 5u);
    EXPECT_FALSE(model->timer().isActive());
    EXPECT_EQ(areas.liveViews(), 0);
    model->tick();
    EXPECT_EQ(ends.size(), 1u) << "nothing runs after the shutdown";
}

TEST_F(Model, TickInsideAMessageBoxOrAYieldDoesNotRun)
{
    model->start();
    auto area = simulator(1.0f);
    model->tick();
    model->tick();
    area->resize(10);
    // While the first box is open the timer fires again and again.
    sink.during = [this] {
        for (int i = 0; i < 10; ++i) model->tick();
    };
    model->tick();
    EXPECT_EQ(model->errorCount(), 1);
    EXPECT_EQ(sink.messages.size(), 1u);

    sink.during = nullptr;
    area->resize(fd::kMaxAreaSize);
    const int before = yields;
    duringYield = [this] { model->tick(); };
    model->tick();  // attaches; its yield lets another tick try to run
    EXPECT_EQ(yields, before + 1);
}

TEST_F(Model, ShutdownInsideAYieldOrABoxEndsOnce)
{
    model->start();
    simulator(1.0f);
    duringYield = [this] { model->shutdown(0); };
    model->tick();
    EXPECT_EQ(ends, std::vector<int>{0});
    EXPECT_TRUE(model->isShutDown());
    model->shutdown(0);
    EXPECT_EQ(ends.size(), 1u);
}

TEST_F(Model, AttachErrorIsReportedAndEnds)
{
    model->start();
    areas.failNextOpen({platform::AreaError::Kind::OpenFailed, 13, "opening /ModelArea: Permission denied"});
    model->tick();
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].first, "Tarvex Error");
    EXPECT_EQ(sink.messages[0].second,
              "opening /ModelArea: Permission denied\rGenerated by: AttachSharedMemory(13)\r\r0");
    EXPECT_EQ(ends, std::vector<int>{1});
}

TEST_F(Model, ModelTextAndIntervalRules)
{
    model->selectModelText("BMS 2.x");
    EXPECT_EQ(model->memoryModel(), MemoryModel::BMS2);
    model->selectModelText("BMS2");  // not a list text
    EXPECT_EQ(model->memoryModel(), MemoryModel::BMS2);
    model->selectModelText("Allied Force");
    EXPECT_EQ(model->memoryModel(), MemoryModel::AF);
    for (auto [in, out] : {std::pair{1, 1}, {500, 500}, {0, 1}, {501, 500}, {-7, 1}}) {
        model->setInterval(in);
        EXPECT_EQ(model->interval(), out);
        EXPECT_EQ(model->timer().interval(), out);
    }
}

// ---- TCP, in process: real sockets on loopback, the event loop pumped while waiting --------------

class Client {
public:
    explicit Client(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { close(); }
    void close()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    bool connected() const { return m_connected; }
    void send(std::string_view bytes) { ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
    // Pumps the server's events until `n` bytes came back (or two seconds passed).
    std::string receive(std::size_t n)
    {
        std::string got;
        QElapsedTimer t;
        t.start();
        while (got.size() < n && t.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            char buf[8192];
            const ssize_t k = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (k > 0) got.append(buf, std::size_t(k));
        }
        return got;
    }
    // Nothing more arrives within a short wait.
    bool quiet()
    {
        QElapsedTimer t;
        t.start();
        char b;
        while (t.elapsed() < 200) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (::recv(m_fd, &b, 1, MSG_DONTWAIT | MSG_PEEK) > 0) return false;
        }
        return true;
    }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_connected = false;
};

void pump(const std::function<bool()>& until)
{
    QElapsedTimer t;
    t.start();
    while (!until() && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Tcp : Model {
    void SetUp() override
    {
        Model::SetUp();
        model->setBindAddress(QHostAddress(QHostAddress::LocalHost));
        model->setPortText("0");
        model->start();
    }
    quint16 listen()
    {
        model->setTransmit(true);
        EXPECT_TRUE(model->isListening());
        return model->listeningPort();
    }
    std::string reply() const
    {
        return fd::buildReply(model->rawRecord(model->memoryModel()), model->memoryModel(), model->isActive());
    }
};

TEST_F(Tcp, RefusedUntilTickedThenAnswersEveryRequestForm)
{
    {
        // Find a free port, then make sure nothing listens there before the box is ticked.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        const quint16 free = probe.serverPort();
        probe.close();
        EXPECT_FALSE(Client(free).connected());
        model->setPortText(QString::number(free) + "abc");
        EXPECT_EQ(listen(), free) << "the leading number of the port text";
    }
    Client c(model->listeningPort());
    ASSERT_TRUE(c.connected());
    c.send("X");
    EXPECT_EQ(c.receive(2), std::string("\0\0", 2)) << "not attached yet";
    const std::string before = reply();
    c.send("Y");
    EXPECT_EQ(c.receive(before.size()), before);

    simulator(321.5f);
    model->tick();
    model->tick();
    c.send("X");
    EXPECT_EQ(c.receive(2), std::string("\xff\xff", 2));
    for (const char* request : {"Y", "x", "XX", "X\r", "garbage\x01\xff"}) {
        c.send(request);
        const std::string r = c.receive(reply().size());
        EXPECT_EQ(r, reply()) << request;
        EXPECT_NE(r.find("\r321.5\r"), std::string::npos);
    }
    EXPECT_TRUE(c.quiet());
}

TEST_F(Tcp, TwoClientsTheCountCloseOrderAndClearingTheBox)
{
    std::vector<int> shown;
    QObject::connect(model.get(), &server::ServerModel::connectionCountChanged, [&](int n) { shown.push_back(n); });
    const quint16 port = listen();
    auto a = std::make_unique<Client>(port);
    auto b = std::make_unique<Client>(port);
    pump([&] { return model->connectionCount() == 2; });
    EXPECT_EQ(model->connectionCount(), 2);
    a->send("X");
    b->send("Y");
    EXPECT_EQ(b->receive(reply().size()), reply());
    EXPECT_EQ(a->receive(2).size(), 2u);

    a.reset();  // the first to connect closes first
    pump([&] { return model->connectionCount() == 1; });
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 1}));
    b->send("Y");
    EXPECT_EQ(b->receive(reply().size()), reply());

    model->setTransmit(false);  // clearing keeps listening and keeps clients
    EXPECT_TRUE(model->isListening());
    EXPECT_EQ(model->connectionCount(), 0);
    EXPECT_EQ(shown.back(), 1) << "the label is not rewritten by the box";
    Client c(port);
    ASSERT_TRUE(c.connected());
    pump([&] { return model->sockets().openConnections() == 2; });
    EXPECT_EQ(model->connectionCount(), 1);
    b->send("Y");
    EXPECT_EQ(b->receive(reply().size()), reply());
    b.reset();
    pump([&] { return model->sockets().openConnections() == 1; });
    EXPECT_EQ(model->connectionCount(), 0);
    c.send("X");
    EXPECT_EQ(c.receive(2).size(), 2u);

    model->setTransmit(true);  // ticked again while still listening: nothing new, no message
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(Tcp, FailedListenIsReportedAndTheServerRuns)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    model->setPortText(QString::number(taken.serverPort()));
    model->setTransmit(true);
    EXPECT_FALSE(model->isListening());
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].first, "Tarvex Error");
    EXPECT_NE(sink.messages[0].second.find("Generated by: chkF4Dat_Click("), std::string::npos);
    model->setPortText("70000");
    model->setTransmit(true);
    EXPECT_EQ(sink.messages.size(), 2u);
    EXPECT_TRUE(ends.empty());
    EXPECT_TRUE(model->timer().isActive());
}

TEST_F(Tcp, ReaderThatNeverReadsIsDroppedOthersServed)
{
    model->sockets().setQueueLimit(64 * 1024);
    QStringList notices;
    QObject::connect(model.get(), &server::ServerModel::notice, [&](const QString& n) { notices << n; });
    const quint16 port = listen();
    Client slow(port);
    int small = 4096;
    ::setsockopt(slow.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    Client good(port);
    pump([&] { return model->sockets().openConnections() == 2; });
    // Each request waits for the server to see it, so every one is its own arrival.
    for (int i = 0; i < 50000 && model->sockets().openConnections() == 2; ++i) {
        slow.send("Y");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    pump([&] { return model->sockets().openConnections() == 1; });
    EXPECT_EQ(model->sockets().openConnections(), 1);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith("dropped client 127.0.0.1:")) << notices[0].toStdString();
    good.send("Y");
    EXPECT_EQ(good.receive(reply().size()), reply());
}

TEST_F(Tcp, ClientsThatVanishMidReplyAndShutdownClosesEverything)
{
    const quint16 port = listen();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 200; ++i) clients.push_back(std::make_unique<Client>(port));
    pump([&] { return model->sockets().openConnections() == 200; });
    ASSERT_EQ(model->sockets().openConnections(), 200);
    for (auto& c : clients) {
        c->send("YYYY");
        linger l{1, 0};  // reset on close: the reply meets a dead connection
        ::setsockopt(c->fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
        c->close();
    }
    pump([&] { return model->sockets().openConnections() == 0; });
    EXPECT_EQ(model->sockets().openConnections(), 0);
    EXPECT_TRUE(sink.messages.empty()) << "a vanished client is nobody's error";

    Client last(port);
    pump([&] { return model->sockets().openConnections() == 1; });
    model->shutdown(0);
    EXPECT_FALSE(model->isListening());
    EXPECT_EQ(model->sockets().openConnections(), 0);
    EXPECT_FALSE(Client(port).connected());
}

}  // namespace
