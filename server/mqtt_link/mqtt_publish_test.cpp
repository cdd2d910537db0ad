// tarvex publishing to a real broker: the program started as a user starts it, Debian's mosquitto on
// a private port, a subscriber of the test's own, and the area written by the test.
#include "flightdata/memory_model.h"
#include "flightdata/reply.h"
#include "platform/shared_memory.h"

#include "testing/ask_reply.h"
#include "testing/started_processes.h"
#include "testing/unique_name.h"
#include "testing/listening_port.h"
#include "testing/mqtt_broker.h"
#include "testing/paths.h"
#include "testing/qt_app.h"
#include "testing/test_pattern.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

using suitetest::TestBroker;
using suitetest::TestSubscriber;

constexpr std::size_t kTopicCount = 230;  // every value, list, display line, lamp bit, active, reply

struct MqttPublish : ::testing::Test {
    static void SetUpTestSuite() { suitetest::ensureApplication(); }

    QTemporaryDir runtime;
    std::string area = suitetest::uniqueName("TarvexMqtt");
    suitetest::StartedProcesses processes;
    std::unique_ptr<platform::WritableArea> writable;
    fd::FlightData written = suitetest::patternRecord(fd::MemoryModel::OF, 4);

    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        ::chmod(runtime.path().toLocal8Bit().constData(), 0700);
    }
    void TearDown() override
    {
        processes.end();
        writable.reset();
        platform::removePosixArea(area);
    }
    QProcess& start(const QStringList& extra)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        p->setProcessEnvironment(env);
        p->start(QString::fromStdString(suitetest::programPath("tarvex")),
                 QStringList{"--headless", "--listen", "--port", "0", "--bind", "127.0.0.1", "--interval", "5",
                             "--area", QString::fromStdString(area)} +
                     extra);
        EXPECT_TRUE(p->waitForStarted(5000));
        return processes.add(std::move(p));
    }
    // A TCP client of `server`, connected.
    void connectTcp(QProcess& server, QTcpSocket& tcp)
    {
        const quint16 port = suitetest::listeningPort(server);
        ASSERT_NE(port, 0);
        tcp.connectToHost("127.0.0.1", port);
        ASSERT_TRUE(tcp.waitForConnected(5000));
    }
    // What `server` writes on stderr until it says `word` (or `limitMs` have passed). With `tcp`,
    // a reply is asked for all the while, and each must come whole.
    QByteArray stderrUntil(QProcess& server, const char* word, int limitMs, QTcpSocket* tcp = nullptr)
    {
        QElapsedTimer t;
        t.start();
        QByteArray err;
        while (!err.contains(word) && t.elapsed() < limitMs) {
            if (tcp) {
                fd::SplitReply split;
                if (fd::splitReply(suitetest::askReply(*tcp), split) != fd::SplitStatus::Complete) {
                    ADD_FAILURE() << "TCP answers meanwhile";
                    break;
                }
            }
            server.waitForReadyRead(100);
            err += server.readAllStandardError();
        }
        return err;
    }
    // The simulator writes `written` into its area.
    void write()
    {
        if (!writable) {
            platform::AreaError error;
            writable = platform::createPosixArea(area, fd::modelInfo(fd::MemoryModel::OF).areaSize, error);
            ASSERT_TRUE(writable) << error.description;
        }
        ASSERT_TRUE(fd::encodeArea(written, fd::MemoryModel::OF, writable->bytes()));
    }
    // What the TCP reply carries for what was written, once attached.
    std::string expectedReply() const
    {
        fd::FlightData raw;
        EXPECT_FALSE(fd::decodeArea(writable->bytes(), fd::MemoryModel::OF, raw));
        return fd::buildReply(raw, fd::MemoryModel::OF, true);
    }
};

using suitetest::askReply;

// Every topic as the reply's elements give it, for comparing with what a subscriber holds.
std::map<std::string, std::string> topicsOfReply(const std::string& reply, const fd::FlightData& raw)
{
    std::map<std::string, std::string> m;
    fd::SplitReply split;
    EXPECT_EQ(fd::splitReply(reply, split), fd::SplitStatus::Complete);
    const auto& table = fd::replyElements();
    for (std::size_t k = 0; k < table.size(); ++k) {
        const fd::ReplyElement& e = table[k];
        const std::string text(split.elements[k]);
        if (e.form == fd::ElementForm::Active) {
            m["tarvex/active"] = text;
        } else if (e.form == fd::ElementForm::RwrList) {
            m["tarvex/" + std::string(fd::rwrArray(e.rwr).name)] = text;
        } else if (e.form == fd::ElementForm::Text130) {
            for (int line = 0; line < 5; ++line)
                m["tarvex/" + std::string(fd::field(e.field).name) + "/" + std::to_string(line)] = text.substr(line * 26, 26);
        } else {
            const std::string name = "tarvex/" + std::string(fd::field(e.field).name);
            m[name] = text;
            if (name == "tarvex/LightBits" || name == "tarvex/LightBits2" || name == "tarvex/LightBits3" || name == "tarvex/HSIBits")
                for (int bit = 0; bit < 32; ++bit)
                    m[name + "/bit/" + std::to_string(bit)] =
                        ((std::uint32_t(raw.*fd::field(e.field).integer) >> bit) & 1u) ? "1" : "0";
        }
    }
    m["tarvex/reply"] = reply;
    return m;
}

std::map<std::string, std::string> withoutServerTopic(std::map<std::string, std::string> m)
{
    m.erase("tarvex/server");
    return m;
}

TEST_F(MqttPublish, EveryFieldCarriesTheTcpReplysValueAndOnlyChangesFollow)
{
    write();
    TestBroker broker;
    ASSERT_TRUE(broker.start());
    QProcess& p = start({"--mqtt", broker.url()});
    QTcpSocket tcp;
    ASSERT_NO_FATAL_FAILURE(connectTcp(p, tcp));

    TestSubscriber sub;
    ASSERT_TRUE(sub.subscribe(broker.port(), "tarvex/#"));
    const std::string reply = expectedReply();
    ASSERT_TRUE(sub.waitFor([&] { return sub.value("tarvex/reply") == reply; })) << broker.log().toStdString();
    EXPECT_EQ(askReply(tcp), reply);
    fd::FlightData raw;
    ASSERT_FALSE(fd::decodeArea(writable->bytes(), fd::MemoryModel::OF, raw));
    EXPECT_EQ(withoutServerTopic(sub.last), topicsOfReply(reply, raw));
    EXPECT_EQ(sub.value("tarvex/server"), "online");
    EXPECT_EQ(sub.last.size(), kTopicCount + 1);

    // An area that does not change publishes nothing more, however many refreshes run.
    sub.pump(300);
    sub.messages.clear();
    sub.pump(300);
    EXPECT_TRUE(sub.messages.empty()) << sub.messages.front().topic;

    // One airspeed, one lamp, one display line: those topics and the reply, each once.
    written.KIAS = 312.5f;
    written.LightBits ^= 1 << 3;
    written.DEDLines.bytes[2 * 26 + 5] = '*';
    write();
    const std::string changed = expectedReply();
    ASSERT_TRUE(sub.waitFor([&] { return sub.value("tarvex/reply") == changed; }));
    sub.pump(200);
    std::multiset<std::string> topics;
    for (const auto& m : sub.messages) topics.insert(m.topic);
    EXPECT_EQ(topics, (std::multiset<std::string>{"tarvex/KIAS", "tarvex/LightBits", "tarvex/LightBits/bit/3",
                                                   "tarvex/DEDLines/2", "tarvex/reply"}));
    EXPECT_EQ(sub.value("tarvex/KIAS"), "312.5");
    EXPECT_EQ(askReply(tcp), changed);
    ASSERT_FALSE(fd::decodeArea(writable->bytes(), fd::MemoryModel::OF, raw));
    EXPECT_EQ(withoutServerTopic(sub.last), topicsOfReply(changed, raw));

    // A normal end says goodbye on the server topic.
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(sub.waitFor([&] { return sub.value("tarvex/server") == "offline"; }));
}

TEST_F(MqttPublish, TheDemoFlightArrivesChangeByChangeAndEndsOnTheTcpReplysValues)
{
    TestBroker broker;
    ASSERT_TRUE(broker.start());
    QProcess& p = start({"--mqtt", broker.url()});
    const quint16 port = suitetest::listeningPort(p);
    ASSERT_NE(port, 0);
    TestSubscriber sub;
    ASSERT_TRUE(sub.subscribe(broker.port(), "tarvex/#"));

    // f4sim flies three seconds of the flight at 100 frames a second and leaves its last frame.
    auto sim = std::make_unique<QProcess>();
    sim->start(QString::fromStdString(suitetest::programPath("f4sim")),
               {"fly", "--rate", "100", "--duration", "3", "--keep", "--area", QString::fromStdString(area)});
    ASSERT_TRUE(sim->waitForStarted(5000));
    QProcess& f4sim = processes.add(std::move(sim));
    while (f4sim.state() != QProcess::NotRunning) {
        sub.pump(50);
        f4sim.waitForFinished(0);
    }
    ASSERT_EQ(f4sim.exitCode(), 0) << f4sim.readAllStandardError().toStdString();

    QTcpSocket tcp;
    tcp.connectToHost("127.0.0.1", port);
    ASSERT_TRUE(tcp.waitForConnected(5000));
    const std::string reply = askReply(tcp);
    ASSERT_TRUE(sub.waitFor([&] { return sub.value("tarvex/reply") == reply; })) << "the last frame's reply";
    sub.pump(100);
    platform::PosixAreaSource areas;
    platform::AreaError error;
    const auto view = areas.open(area, error);
    ASSERT_TRUE(view) << error.description;
    fd::FlightData raw;
    ASSERT_FALSE(fd::decodeArea(view->bytes(), fd::MemoryModel::OF, raw));
    EXPECT_EQ(withoutServerTopic(sub.last), topicsOfReply(reply, raw));

    // The flight moved: the airspeed and the yaw went through many values, each reply its own.
    std::set<std::string> yaws, replies;
    std::size_t replyMessages = 0;
    for (const auto& m : sub.messages) {
        if (m.topic == "tarvex/Yaw") yaws.insert(m.payload);
        if (m.topic == "tarvex/reply") {
            replies.insert(m.payload);
            ++replyMessages;
        }
    }
    EXPECT_GT(replies.size(), 100u);
    EXPECT_EQ(replies.size(), replyMessages) << "a reply is published only when it changed";
    EXPECT_GT(yaws.size(), 1u);
}

TEST_F(MqttPublish, ALateSubscriberGetsTheWholeCockpitRetainedAtOnce)
{
    write();
    TestBroker broker;
    ASSERT_TRUE(broker.start());
    QProcess& p = start({"--mqtt", broker.url(), "--mqtt-prefix", "tarvex"});
    ASSERT_NE(suitetest::listeningPort(p), 0);
    TestSubscriber first;
    ASSERT_TRUE(first.subscribe(broker.port(), "tarvex/#"));
    const std::string reply = expectedReply();
    ASSERT_TRUE(first.waitFor([&] { return first.value("tarvex/reply") == reply; }));
    first.pump(100);

    // Joins after everything was published and nothing changes any more.
    TestSubscriber late;
    ASSERT_TRUE(late.subscribe(broker.port(), "tarvex/#"));
    ASSERT_TRUE(late.waitFor([&] { return late.last.size() == kTopicCount + 1; }, 5000)) << late.last.size();
    EXPECT_EQ(late.last, first.last);
    for (const auto& m : late.messages) EXPECT_TRUE(m.retained) << m.topic;

    // One lamp alone, for the panel that drives it.
    TestSubscriber lamp;
    ASSERT_TRUE(lamp.subscribe(broker.port(), "tarvex/LightBits/bit/31"));
    ASSERT_TRUE(lamp.waitFor([&] { return !lamp.messages.empty(); }, 5000));
    EXPECT_EQ(lamp.messages.size(), 1u);
    EXPECT_EQ(lamp.value("tarvex/LightBits/bit/31"), "1");  // the pattern sets bit 31
}

TEST_F(MqttPublish, TheBrokerGoingAwayNeverStopsTcpAndTheTopicsAreRightAgainAfterItReturns)
{
    write();
    TestBroker broker;
    // Down at start: tarvex serves TCP anyway and keeps trying.
    QProcess& p = start({"--mqtt", broker.url()});
    QTcpSocket tcp;
    ASSERT_NO_FATAL_FAILURE(connectTcp(p, tcp));
    QElapsedTimer t;
    t.start();
    std::string reply = expectedReply();
    while (askReply(tcp) != reply && t.elapsed() < 5000) QThread::msleep(5);
    EXPECT_EQ(askReply(tcp), reply);

    ASSERT_TRUE(broker.start());
    {
        TestSubscriber sub;
        ASSERT_TRUE(sub.subscribe(broker.port(), "tarvex/#"));
        ASSERT_TRUE(sub.waitFor([&] { return sub.value("tarvex/reply") == reply; }, 15000));
    }

    // Gone mid-flight, with all its retained values: the flight goes on and TCP keeps answering.
    broker.stop();
    for (int i = 0; i < 20; ++i) {
        written.KIAS = 200.0f + float(i);
        written.LightBits2 = i;
        write();
        QThread::msleep(20);
        EXPECT_EQ(askReply(tcp), expectedReply()) << i;
    }
    reply = expectedReply();

    ASSERT_TRUE(broker.start());
    TestSubscriber back;
    ASSERT_TRUE(back.subscribe(broker.port(), "tarvex/#"));
    ASSERT_TRUE(back.waitFor([&] { return back.value("tarvex/reply") == reply; }, 15000));
    back.pump(100);
    fd::FlightData raw;
    ASSERT_FALSE(fd::decodeArea(writable->bytes(), fd::MemoryModel::OF, raw));
    EXPECT_EQ(withoutServerTopic(back.last), topicsOfReply(reply, raw));
    EXPECT_EQ(back.value("tarvex/KIAS"), "219");
    EXPECT_EQ(back.value("tarvex/server"), "online");

    // A server that dies without a goodbye is marked gone by its last will.
    ::kill(pid_t(p.processId()), SIGKILL);
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_TRUE(back.waitFor([&] { return back.value("tarvex/server") == "offline"; }, 60000));

    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains("tarvex: MQTT: cannot reach " + broker.url() + " (Connection refused); retrying in 1 s\n")) << err.toStdString();
    EXPECT_TRUE(err.contains("tarvex: MQTT: lost " + broker.url())) << err.toStdString();
    EXPECT_EQ(err.count("tarvex: MQTT: connected to " + broker.url() + "\n"), 2) << err.toStdString();
}

TEST_F(MqttPublish, ABrokerThatHangsNeverHoldsUpTheTcpServiceAndGetsTheNewestValuesAfter)
{
    write();
    TestBroker broker;
    ASSERT_TRUE(broker.start());
    QStringList args{"--mqtt", broker.url()};
    QProcess& p = start(args);
    const quint16 port = suitetest::listeningPort(p);
    ASSERT_NE(port, 0);
    {
        TestSubscriber sub;
        ASSERT_TRUE(sub.subscribe(broker.port(), "tarvex/#"));
        const std::string reply = expectedReply();
        ASSERT_TRUE(sub.waitFor([&] { return sub.value("tarvex/reply") == reply; }));
    }
    QTcpSocket tcp;
    tcp.connectToHost("127.0.0.1", port);
    ASSERT_TRUE(tcp.waitForConnected(5000));

    // The broker stops reading: what tarvex hands it piles up in the socket until that is full
    // (every refresh changes the four display texts: some 3 kB of messages a millisecond).
    broker.signal(SIGSTOP);
    QElapsedTimer t;
    t.start();
    int i = 0;
    for (; t.elapsed() < 3000; ++i) {
        written.KIAS = float(i);
        for (fd::Text130* text : {&written.DEDLines, &written.Invert, &written.PFLLines, &written.PFLInvert})
            for (std::size_t k = 0; k < fd::Text130::kSize; ++k) text->bytes[k] = char('A' + (i + k) % 26);
        write();
        QThread::usleep(300);
        if (i % 20 != 0) continue;
        const std::string got = askReply(tcp);
        fd::SplitReply split;
        ASSERT_EQ(fd::splitReply(got, split), fd::SplitStatus::Complete) << "TCP answered in full at write " << i;
    }
    broker.signal(SIGCONT);

    TestSubscriber after;
    ASSERT_TRUE(after.subscribe(broker.port(), "tarvex/#"));
    const std::string reply = expectedReply();
    ASSERT_TRUE(after.waitFor([&] { return after.value("tarvex/reply") == reply; }, 15000));
    after.pump(100);
    fd::FlightData raw;
    ASSERT_FALSE(fd::decodeArea(writable->bytes(), fd::MemoryModel::OF, raw));
    EXPECT_EQ(withoutServerTopic(after.last), topicsOfReply(reply, raw));
    EXPECT_EQ(after.value("tarvex/KIAS"), std::to_string(i - 1));
}

TEST_F(MqttPublish, ABrokerThatNeverAnswersTheConnectIsGivenUpAfterTenSecondsAndTriedAgain)
{
    // A listening socket nobody accepts from: the kernel completes the TCP connection, the login
    // is never answered.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const QString url = QStringLiteral("mqtt://127.0.0.1:%1").arg(ntohs(a.sin_port));
    write();
    QProcess& p = start({"--mqtt", url});
    QTcpSocket tcp;
    ASSERT_NO_FATAL_FAILURE(connectTcp(p, tcp));
    const QByteArray err = stderrUntil(p, "retrying", 30000, &tcp);
    ::close(silent);
    EXPECT_TRUE(err.contains("tarvex: MQTT: cannot reach " + url.toUtf8() +
                             " (no answer from the broker within 10 s); retrying in 1 s\n"))
        << err.toStdString();
}

TEST_F(MqttPublish, ABrokerNameThatCannotBeLookedUpIsToldAndTcpServesMeanwhile)
{
    write();
    QProcess& p = start({"--mqtt", "mqtt://broker.invalid"});
    QTcpSocket tcp;
    ASSERT_NO_FATAL_FAILURE(connectTcp(p, tcp));
    const QByteArray err = stderrUntil(p, "retrying", 20000, &tcp);
    EXPECT_TRUE(err.contains("tarvex: MQTT: cannot reach mqtt://broker.invalid:1883 (the host name could not be looked up: "))
        << err.toStdString();
}

TEST_F(MqttPublish, CredentialsComeFromTheirFileAndTheyAreNeverShown)
{
    QTemporaryDir dir;
    // The broker's password file, hashed by Debian's own tool from a plain one.
    const QString passwords = dir.filePath("passwords");
    {
        std::ofstream(passwords.toStdString()) << "pilot:s3cret-word\n";
        QProcess hash;
        hash.start("mosquitto_passwd", {"-U", passwords});
        ASSERT_TRUE(hash.waitForFinished(10000));
        ASSERT_EQ(hash.exitCode(), 0) << hash.readAllStandardError().toStdString();
    }
    TestBroker broker("allow_anonymous false\npassword_file " + passwords.toStdString() + "\n");
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    write();

    const QString good = dir.filePath("good");
    std::ofstream(good.toStdString()) << "pilot\ns3cret-word\n";
    ::chmod(good.toLocal8Bit().constData(), 0600);
    QProcess& p = start({"--mqtt", broker.url(), "--mqtt-credentials", good});
    ASSERT_NE(suitetest::listeningPort(p), 0);
    TestSubscriber sub;
    sub.setCredentials("pilot", "s3cret-word");
    ASSERT_TRUE(sub.subscribe(broker.port(), "tarvex/#"));
    const std::string reply = expectedReply();
    ASSERT_TRUE(sub.waitFor([&] { return sub.value("tarvex/reply") == reply; }));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    const QByteArray goodErr = p.readAllStandardError();
    EXPECT_FALSE(goodErr.contains("warning")) << goodErr.toStdString();

    // A wrong password is refused by the broker and told; a file others can read is warned about.
    const QString wrong = dir.filePath("wrong");
    std::ofstream(wrong.toStdString()) << "pilot\nnot-the-w0rd\n";
    ::chmod(wrong.toLocal8Bit().constData(), 0644);
    QProcess& q = start({"--mqtt", broker.url(), "--mqtt-credentials", wrong});
    ASSERT_NE(suitetest::listeningPort(q), 0);
    const QByteArray err = stderrUntil(q, "refused", 10000);
    EXPECT_TRUE(err.contains("tarvex: warning: --mqtt-credentials: \"" + wrong.toUtf8() +
                             "\" holds a password and can be read by other users (mode 0644); chmod 600 it\n"))
        << err.toStdString();
    EXPECT_TRUE(err.contains("tarvex: MQTT: cannot reach " + broker.url().toUtf8() +
                             " (the broker refused the connection: Connection Refused: not authorised.)"))
        << err.toStdString();
    for (const QByteArray& out : {goodErr, err, p.readAllStandardOutput(), q.readAllStandardOutput()}) {
        EXPECT_FALSE(out.contains("s3cret")) << out.toStdString();
        EXPECT_FALSE(out.contains("w0rd")) << out.toStdString();
    }
}

// A certificate authority and a broker certificate for 127.0.0.1, made by openssl for the test.
bool makeCertificates(const QString& dir)
{
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.start("openssl", args);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    };
    QFile ext(dir + "/ext");
    if (!ext.open(QIODevice::WriteOnly)) return false;
    ext.write("subjectAltName=IP:127.0.0.1\n");
    ext.close();
    return run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                "-subj", "/CN=Cockpit Test CA"}) &&
           run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                "/CN=127.0.0.1"}) &&
           run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "server.pem", "-days", "2", "-extfile", "ext"});
}

TEST_F(MqttPublish, TlsTrustsTheGivenCaFileAndNotAnUnknownOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(makeCertificates(dir.path()));
    const std::string d = dir.path().toStdString();
    TestBroker broker("allow_anonymous true\ncafile " + d + "/ca.pem\ncertfile " + d + "/server.pem\nkeyfile " + d +
                      "/server.key\n");
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    write();
    const QString url = QStringLiteral("mqtts://127.0.0.1:%1").arg(broker.port());

    QProcess& p = start({"--mqtt", url, "--mqtt-cafile", dir.filePath("ca.pem")});
    ASSERT_NE(suitetest::listeningPort(p), 0);
    TestSubscriber sub;
    sub.setCaFile(d + "/ca.pem");
    ASSERT_TRUE(sub.subscribe(broker.port(), "tarvex/#"));
    const std::string reply = expectedReply();
    ASSERT_TRUE(sub.waitFor([&] { return sub.value("tarvex/reply") == reply; })) << p.readAllStandardError().toStdString();

    // The system's store does not know the test's authority: the handshake fails and says why.
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    QProcess& q = start({"--mqtt", url});
    ASSERT_NE(suitetest::listeningPort(q), 0);
    const QByteArray err = stderrUntil(q, "retrying", 10000);
    EXPECT_TRUE(err.contains("tarvex: MQTT: cannot reach " + url.toUtf8() + " (TLS: ")) << err.toStdString();
    EXPECT_TRUE(err.contains("certificate verify failed")) << err.toStdString();
}

TEST_F(MqttPublish, BadMqttSettingsAreOneLineAndStatusTwo)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty");
    std::ofstream(empty.toStdString()) << "";
    struct Case {
        QStringList args;
        std::string line;
    };
    const Case cases[] = {
        {{"--mqtt", "localhost:1883"}, "tarvex: --mqtt: \"localhost:1883\" is not a broker URL (mqtt://HOST[:PORT] or mqtts://HOST[:PORT])\n"},
        {{"--mqtt", "mqtt://broker:99999"}, "tarvex: --mqtt: \"mqtt://broker:99999\" has a port that is not a whole number from 1 to 65535\n"},
        {{"--mqtt", "mqtt://pilot:s3cret@broker"}, "tarvex: --mqtt: the URL holds a user name or password; give them in a --mqtt-credentials file\n"},
        {{"--mqtt"}, "tarvex: --mqtt needs a value (URL)\n"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-prefix", "a/#"}, "tarvex: --mqtt-prefix: \"a/#\" holds \"+\" or \"#\", which only subscriptions may use\n"},
        {{"--mqtt-credentials", empty}, "tarvex: --mqtt-credentials needs --mqtt URL\n"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-cafile", empty}, "tarvex: --mqtt-cafile needs an mqtts:// broker URL\n"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-credentials", dir.filePath("missing")},
         std::string("tarvex: --mqtt-credentials: cannot read \"") + dir.filePath("missing").toStdString() + "\": No such file or directory\n"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-credentials", empty},
         std::string("tarvex: --mqtt-credentials: \"") + empty.toStdString() + "\" is empty; it needs the user name on line 1 and the password on line 2\n"},
        {{"--mqtt", "mqtts://127.0.0.1:1", "--mqtt-cafile", dir.filePath("none.pem")},
         std::string("tarvex: --mqtt-cafile: cannot read \"") + dir.filePath("none.pem").toStdString() + "\": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess& p = start(c.args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_EQ(p.readAllStandardError().toStdString(), c.line);
        EXPECT_EQ(p.readAllStandardOutput(), "") << "it never listened";
    }
}

}  // namespace
