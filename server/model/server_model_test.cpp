#include "server/model/server_model.h"

#include "server/core/messages.h"

#include "flightdata/reply.h"
#include "testing/event_pump.h"
#include "testing/fake_area_source.h"
#include "testing/list_sink.h"
#include "testing/loopback.h"
#include "testing/qt_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>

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

using RecordingSink = suitetest::ListSink;  // `during` runs while the "box" is open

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
        suitetest::ensureApplication();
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
    // Attach, shrink the area so the next tick fails: a failure with no whole copy since the last.
    void oneRefreshError(const std::shared_ptr<std::vector<std::uint8_t>>& area)
    {
        area->resize(fd::kMaxAreaSize);
        model->tick();
        area->resize(10);
        model->tick();
    }
    // The same after a whole copy.
    void refreshErrorAfterACopy(const std::shared_ptr<std::vector<std::uint8_t>>& area)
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
    EXPECT_TRUE(sink.shown.empty());
}

TEST_F(Model, FifthRefreshErrorEndsTheServerFourDoNot)
{
    model->start();
    auto area = simulator(1.0f);
    for (int i = 0; i < 4; ++i) oneRefreshError(area);
    EXPECT_TRUE(ends.empty());
    ASSERT_EQ(sink.shown.size(), 4u);
    EXPECT_EQ(sink.shown[0].first, "Tarvex Error Message");
    EXPECT_EQ(sink.shown[0].second,
              "Error: The shared memory area holds 10 bytes, fewer than the 1948 of Open Falcon\r"
              "Has Occurred In Tarvex");
    oneRefreshError(area);
    EXPECT_EQ(ends, std::vector<int>{1});
    EXPECT_EQ(sink.shown.size(), 5u);
    EXPECT_FALSE(model->timer().isActive());
    EXPECT_EQ(areas.liveViews(), 0);
    model->tick();
    EXPECT_EQ(ends.size(), 1u) << "nothing runs after the shutdown";
}

// Failures that each end in a whole copy again (a simulator restarted with a smaller area, then
// a whole one) are each shown and never add up to the end of the server.
TEST_F(Model, RefreshErrorsWithCopiesBetweenNeverEndTheServer)
{
    model->start();
    auto area = simulator(1.0f);
    for (int i = 0; i < 12; ++i) refreshErrorAfterACopy(area);
    EXPECT_TRUE(ends.empty());
    EXPECT_EQ(sink.shown.size(), 12u);
    EXPECT_EQ(model->errorCount(), 1);
    // Four more in a row after the last one make five.
    for (int i = 0; i < 4; ++i) oneRefreshError(area);
    EXPECT_EQ(ends, std::vector<int>{1});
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
    EXPECT_EQ(sink.shown.size(), 1u);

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

// A signal (SIGTERM) that ends the server while a message is on screen is a normal end, unless
// that message is the fatal one: the run has failed already and ends with 1 either way.
TEST_F(Model, ShutdownWhileAFatalErrorIsShownKeepsItsStatus)
{
    struct Case {
        const char* what;
        int earlierErrors;  // refresh errors before the one on screen
        bool attachError;   // the message on screen is an attach error instead
        int status;
    };
    const Case cases[] = {
        {"first refresh error", 0, false, 0},
        {"fifth refresh error", 4, false, 1},
        {"attach error", 0, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink.during = nullptr;
        ends.clear();
        SetUp();  // a fresh model
        model->start();
        auto area = simulator(1.0f);
        for (int i = 0; i < c.earlierErrors; ++i) oneRefreshError(area);
        sink.during = [this] { model->shutdown(0); };
        if (c.attachError) {
            areas.failNextOpen({platform::AreaError::Kind::OpenFailed, 13, "opening /ModelArea: Permission denied"});
            model->tick();
        } else {
            oneRefreshError(area);
            EXPECT_EQ(model->errorCount(), c.earlierErrors + 1);
        }
        EXPECT_EQ(ends, std::vector<int>{c.status});
    }
}

TEST_F(Model, AttachErrorIsReportedAndEnds)
{
    model->start();
    areas.failNextOpen({platform::AreaError::Kind::OpenFailed, 13, "opening /ModelArea: Permission denied"});
    model->tick();
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].first, "Tarvex Error");
    EXPECT_EQ(sink.shown[0].second,
              "opening /ModelArea: Permission denied\rGenerated by: AttachSharedMemory(13)\r\r0");
    EXPECT_EQ(ends, std::vector<int>{1});
}

// Observers of the refresh (the MQTT publisher) are told once per tick, with the copy already in
// the raw record and before the tick yields to other events.
TEST_F(Model, RefreshObserversAreToldOncePerTickAfterTheCopyBeforeTheYield)
{
    struct Seen final : server::ServerObserver {
        const server::ServerModel* model = nullptr;
        const int* yields = nullptr;
        std::vector<std::pair<float, int>> seen;  // KIAS of the raw record, yields so far
        void refreshed(const server::RefreshMachine::TickResult&, fd::MemoryModel m) override
        {
            seen.emplace_back(model->rawRecord(m).KIAS, *yields);
        }
    } observer;
    observer.model = model.get();
    observer.yields = &yields;
    model->core().addObserver(observer);
    auto area = simulator(120.5f);
    model->tick();  // attach
    model->tick();  // copy
    fd::FlightData r;
    r.KIAS = 250.0f;
    fd::encodeArea(r, MemoryModel::OF, *area);
    model->tick();
    ASSERT_EQ(observer.seen.size(), 3u);
    EXPECT_EQ(observer.seen[0], std::make_pair(0.0f, 0));
    EXPECT_EQ(observer.seen[1], std::make_pair(120.5f, 1));
    EXPECT_EQ(observer.seen[2], std::make_pair(250.0f, 2));
    model->shutdown();
    model->tick();
    EXPECT_EQ(observer.seen.size(), 3u) << "no refresh after the shutdown";
    model->core().removeObserver(observer);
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

using Client = suitetest::LoopbackClient;
using suitetest::pumpUntil;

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
    ASSERT_TRUE(c.send("X"));
    EXPECT_EQ(c.receive(2), std::string("\0\0", 2)) << "not attached yet";
    const std::string before = reply();
    ASSERT_TRUE(c.send("Y"));
    EXPECT_EQ(c.receive(before.size()), before);

    simulator(321.5f);
    model->tick();
    model->tick();
    ASSERT_TRUE(c.send("X"));
    EXPECT_EQ(c.receive(2), std::string("\xff\xff", 2));
    for (const char* request : {"Y", "x", "XX", "X\r", "garbage\x01\xff"}) {
        ASSERT_TRUE(c.send(request));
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
    pumpUntil([&] { return model->connectionCount() == 2; });
    EXPECT_EQ(model->connectionCount(), 2);
    ASSERT_TRUE(a->send("X"));
    ASSERT_TRUE(b->send("Y"));
    EXPECT_EQ(b->receive(reply().size()), reply());
    EXPECT_EQ(a->receive(2).size(), 2u);

    a.reset();  // the first to connect closes first
    pumpUntil([&] { return model->connectionCount() == 1; });
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 1}));
    ASSERT_TRUE(b->send("Y"));
    EXPECT_EQ(b->receive(reply().size()), reply());

    model->setTransmit(false);  // clearing keeps listening and keeps clients
    EXPECT_TRUE(model->isListening());
    EXPECT_EQ(model->connectionCount(), 0);
    EXPECT_EQ(shown.back(), 1) << "the label is not rewritten by the box";
    Client c(port);
    ASSERT_TRUE(c.connected());
    pumpUntil([&] { return model->sockets().openConnections() == 2; });
    EXPECT_EQ(model->connectionCount(), 1);
    ASSERT_TRUE(b->send("Y"));
    EXPECT_EQ(b->receive(reply().size()), reply());
    b.reset();
    pumpUntil([&] { return model->sockets().openConnections() == 1; });
    EXPECT_EQ(model->connectionCount(), 0);
    ASSERT_TRUE(c.send("X"));
    EXPECT_EQ(c.receive(2).size(), 2u);

    model->setTransmit(true);  // ticked again while still listening: nothing new, no message
    EXPECT_TRUE(sink.shown.empty());
}

TEST_F(Tcp, FailedListenIsReportedAndTheServerRuns)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    model->setPortText(QString::number(taken.serverPort()));
    model->setTransmit(true);
    EXPECT_FALSE(model->isListening());
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].first, "Tarvex Error");
    EXPECT_NE(sink.shown[0].second.find("Generated by: chkF4Dat_Click("), std::string::npos);
    model->setPortText("70000");
    model->setTransmit(true);
    EXPECT_EQ(sink.shown.size(), 2u);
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
    pumpUntil([&] { return model->sockets().openConnections() == 2; });
    // A turn of the event loop after each request lets the server see most of them one by one; on
    // a loaded machine several arrive together and are answered once, so the requests go on until
    // the drop (within a generous limit) rather than for a fixed number.
    QElapsedTimer sending;
    sending.start();
    while (model->sockets().openConnections() == 2 && sending.elapsed() < 30000) {
        ASSERT_TRUE(slow.send("Y"));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    pumpUntil([&] { return model->sockets().openConnections() == 1; });
    EXPECT_EQ(model->sockets().openConnections(), 1);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith("dropped client 127.0.0.1:")) << notices[0].toStdString();
    ASSERT_TRUE(good.send("Y"));
    EXPECT_EQ(good.receive(reply().size()), reply());
}

TEST_F(Tcp, ClientsThatVanishMidReplyAndShutdownClosesEverything)
{
    const quint16 port = listen();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 200; ++i) clients.push_back(std::make_unique<Client>(port));
    pumpUntil([&] { return model->sockets().openConnections() == 200; });
    ASSERT_EQ(model->sockets().openConnections(), 200);
    for (auto& c : clients) {
        ASSERT_TRUE(c->send("YYYY"));
        linger l{1, 0};  // reset on close: the reply meets a dead connection
        ::setsockopt(c->fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
        c->close();
    }
    pumpUntil([&] { return model->sockets().openConnections() == 0; });
    EXPECT_EQ(model->sockets().openConnections(), 0);
    EXPECT_TRUE(sink.shown.empty()) << "a vanished client is nobody's error";

    Client last(port);
    pumpUntil([&] { return model->sockets().openConnections() == 1; });
    model->shutdown(0);
    EXPECT_FALSE(model->isListening());
    EXPECT_EQ(model->sockets().openConnections(), 0);
    EXPECT_FALSE(Client(port).connected());
}

}  // namespace
