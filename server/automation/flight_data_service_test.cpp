// The automation object over a real (private) bus, served by the test server.
#include "flight_data_service.h"
#include "testing/list_sink.h"
#include "testing/bus_fixture.h"
#include "testing/fake_state.h"
#include "testing/test_pattern.h"

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QThread>
#include <QXmlStreamReader>

#include <functional>

#include <gtest/gtest.h>

namespace {

using namespace automation;
using namespace suitetest;

constexpr int kSeed = 3;

class FlightDataServiceTest : public BusFixture {
protected:
    void SetUp() override { startBus({QStringLiteral("--fill"), QString::number(kSeed)}); }

    void expectRecord(const QString& path, fd::MemoryModel model, int seed)
    {
        const fd::FlightData raw = patternRecord(model, seed);
        for (const fd::FieldDescriptor& f : fd::fieldTable()) {
            const QVariant v = value(path, f.name);
            if (f.single) {
                const float expected = fd::isEngine2Field(f.id) && !fd::modelInfo(model).engine2
                                           ? 0.0f
                                           : raw.*f.single;
                EXPECT_EQ(v.metaType(), QMetaType::fromType<double>()) << f.name;
                EXPECT_EQ(v.toDouble(), double(expected)) << f.name;
            } else if (f.integer) {
                EXPECT_EQ(v.metaType(), QMetaType::fromType<int>()) << f.name;
                EXPECT_EQ(v.toInt(), raw.*f.integer) << f.name;
            } else if (f.text) {
                EXPECT_EQ(v.metaType(), QMetaType::fromType<QByteArray>()) << f.name;
                EXPECT_EQ(v.toByteArray(), QByteArray((raw.*f.text).bytes.data(), 130)) << f.name;
            }
        }
    }

    float rwr(const QString& path, const char* name, int index)
    {
        const QDBusMessage r = method(path, QString::fromLatin1(name), {QVariant::fromValue(qint16(index))});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage)
            << name << "(" << index << "): " << r.errorMessage().toStdString();
        return r.arguments().isEmpty() ? -1.0f : float(r.arguments().front().toDouble());
    }

    template <typename Predicate>
    static bool eventually(Predicate p)
    {
        QDeadlineTimer deadline(10000);
        while (!p()) {
            if (deadline.hasExpired()) return false;
            QThread::msleep(20);
        }
        return true;
    }
};

TEST_F(FlightDataServiceTest, ActivationStartsOneServerForEveryObject)
{
    ASSERT_EQ(bus.ownerPid(qs(kServiceName)), 0) << "nothing runs before the first request";
    const QString first = create();
    const QString second = create();
    EXPECT_TRUE(first.startsWith("/clsFlightData/")) << first.toStdString();
    EXPECT_NE(first, second);
    const qint64 pid = bus.ownerPid(qs(kServiceName));
    EXPECT_GT(pid, 0);
    QDBusConnection other = bus.connect("other");
    EXPECT_FALSE(create(other).isEmpty());
    EXPECT_EQ(bus.ownerPid(qs(kServiceName)), pid) << "all objects live in the one process";
    EXPECT_EQ(objectCount(), 3);
}

TEST_F(FlightDataServiceTest, FreshObjectIsZeroWithLiveServerState)
{
    const QString o = create();
    control("SetActive", {true});
    control("SetModel", {"BMS2"});
    for (const fd::FieldDescriptor& f : fd::fieldTable()) {
        const QVariant v = value(o, f.name);
        if (f.single) {
            EXPECT_EQ(v, QVariant(0.0)) << f.name;
        } else if (f.integer) {
            EXPECT_EQ(v, QVariant(0)) << f.name;
        } else if (f.text) {
            EXPECT_EQ(v, QVariant(QByteArray(130, '\0'))) << f.name;
        }
    }
    EXPECT_EQ(value(o, "Tarvexy"), QVariant(true));
    EXPECT_EQ(value(o, "FalconVersion"), QVariant(QStringLiteral("BMS2")));
    EXPECT_EQ(value(o, "ClassDescription"), QVariant(QStringLiteral("FlightData")));
    control("SetActive", {false});
    EXPECT_EQ(value(o, "Tarvexy"), QVariant(false)) << "read live at every call";

    const QDBusMessage all = call(o, "org.freedesktop.DBus.Properties", "GetAll", {qs(kObjectInterface)});
    ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(qdbus_cast<QVariantMap>(all.arguments().front()).size(), int(fd::kFieldCount));
}

TEST_F(FlightDataServiceTest, FillCopiesTheRawRecordOfTheSelectedModel)
{
    const QString o = create();
    ASSERT_EQ(method(o, "FillFlightData").type(), QDBusMessage::ReplyMessage);
    expectRecord(o, fd::MemoryModel::OF, kSeed);  // engine 2 reads 0 under OF

    control("SetModel", {"BMS2"});
    method(o, "FillFlightData");
    expectRecord(o, fd::MemoryModel::BMS2, kSeed);

    const QString fresh = create();
    EXPECT_EQ(value(fresh, "KIAS"), QVariant(0.0)) << "another object's fill is not this one's";
}

TEST_F(FlightDataServiceTest, RadarWarningArraysPerModel)
{
    const QString o = create();
    const auto bms = patternRecord(fd::MemoryModel::BMS2, kSeed).rwr;
    const auto of = patternRecord(fd::MemoryModel::OF, kSeed).rwr;
    control("SetModel", {"BMS2"});
    method(o, "FillFlightData");
    EXPECT_EQ(rwr(o, "Bearing", 20), bms.Bearing[20]);
    EXPECT_EQ(rwr(o, "MissileActivity", 0), bms.MissileActivity[0]);
    EXPECT_EQ(rwr(o, "MissileLaunch", 7), bms.MissileLaunch[7]);
    EXPECT_EQ(rwr(o, "Selected", 13), bms.Selected[13]);
    EXPECT_EQ(rwr(o, "Lethality", 20), bms.Lethality[20]);
    for (int bad : {21, -1, 32767}) {
        const QDBusMessage r = method(o, "Bearing", {QVariant::fromValue(qint16(bad))});
        EXPECT_EQ(r.errorName(), "Tarvex.Error.IndexOutOfRange") << bad;
    }

    control("SetModel", {"OF"});
    EXPECT_EQ(rwr(o, "Bearing", 40), 0.0f) << "no snapshot under OF yet";
    method(o, "FillFlightData");
    EXPECT_EQ(rwr(o, "Bearing", 40), of.Bearing[40]);
    EXPECT_EQ(method(o, "Bearing", {QVariant::fromValue(qint16(41))}).errorName(),
              "Tarvex.Error.IndexOutOfRange");

    // The BMS2 set keeps its snapshot across the switch, even though the BMS2 area has moved on.
    control("FillRaw", {"BMS2", 9});
    control("SetModel", {"BMS2"});
    EXPECT_EQ(rwr(o, "Bearing", 20), bms.Bearing[20]);

    // A 32-bit index from a scripting client is taken too; anything but a number is not.
    const QDBusMessage wide = method(o, "Bearing", {QVariant::fromValue(qint32(5))});
    EXPECT_EQ(wide.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(method(o, "Bearing", {QStringLiteral("5")}).errorName(),
              "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(method(o, "Bearing").errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
}

TEST_F(FlightDataServiceTest, WritesReadBackUntilTheNextFill)
{
    const QString o = create();
    const float tenth = 0.1f;
    QByteArray ded(130, '\0');
    ded[0] = 'X';
    ded[26] = '\r';
    struct Case {
        const char* name;
        QVariant written;
        QVariant read;
    };
    const Case cases[] = {
        {"KIAS", double(tenth), double(tenth)},
        {"LightBits", int(0x80000001), int(0x80000001)},
        {"DEDLines", ded, ded},
        {"Invert", QByteArray("short"), QByteArray("short") + QByteArray(125, '\0')},
        {"ClassDescription", QStringLiteral("Other"), QStringLiteral("FlightData")},
        {"FalconVersion", QStringLiteral("AF"), QStringLiteral("OF")},
        {"Tarvexy", true, false},
    };
    for (const Case& c : cases) {
        const QDBusMessage r = set(o, c.name, c.written);
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << c.name << ": " << r.errorMessage().toStdString();
        EXPECT_EQ(value(o, c.name), c.read) << c.name;
    }
    method(o, "FillFlightData");
    const fd::FlightData raw = patternRecord(fd::MemoryModel::OF, kSeed);
    EXPECT_EQ(value(o, "KIAS"), QVariant(double(raw.KIAS)));
    EXPECT_EQ(value(o, "DEDLines"), QVariant(QByteArray(raw.DEDLines.bytes.data(), 130)));
}

TEST_F(FlightDataServiceTest, BadCallsGetClearErrors)
{
    const QString o = create();
    const QString dbusError = "org.freedesktop.DBus.Error.";
    struct Case {
        QDBusMessage reply;
        QString error;
    };
    const Case cases[] = {
        {set(o, "KIAS", 3), dbusError + "InvalidArgs"},
        {set(o, "KIAS", 1e39), dbusError + "InvalidArgs"},
        {set(o, "DEDLines", QStringLiteral("text")), dbusError + "InvalidArgs"},
        {set(o, "LightBits", QVariant::fromValue(QStringList{"a"})), dbusError + "InvalidArgs"},
        {set(o, "NoSuchField", 1.0), dbusError + "UnknownProperty"},
        {get(o, "Bearing"), dbusError + "UnknownProperty"},
        {set(o, "KIAS", 1.0, "Other.Interface"), dbusError + "UnknownInterface"},
        {call(o, "org.freedesktop.DBus.Properties", "Get", {1, 2}), dbusError + "InvalidArgs"},
        {method(o, "NoSuchMethod"), dbusError + "UnknownMethod"},
        {method(o, "FillFlightData", {1}), dbusError + "InvalidArgs"},
        {call(o + "0", qs(kObjectInterface), "FillFlightData"), dbusError + "UnknownObject"},
        {call("/clsFlightData/x/1", qs(kObjectInterface), "FillFlightData"), dbusError + "UnknownObject"},
        {call(qs(kFactoryPath), qs(kFactoryInterface), "CreateInstance", {1}), dbusError + "InvalidArgs"},
        {call(qs(kFactoryPath), qs(kFactoryInterface), "Destroy"), dbusError + "UnknownMethod"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.reply.errorName(), c.error) << c.reply.errorMessage().toStdString();
    EXPECT_EQ(value(o, "KIAS"), QVariant(0.0)) << "refused writes store nothing";

    // Another client can neither use nor release an object it did not create.
    QDBusConnection other = bus.connect("other");
    EXPECT_EQ(call(other, o, qs(kObjectInterface), "Release").errorName(), dbusError + "AccessDenied");
    EXPECT_EQ(call(other, o, "org.freedesktop.DBus.Properties", "Get", {qs(kObjectInterface), "KIAS"})
                  .errorName(),
              dbusError + "AccessDenied");
    EXPECT_EQ(value(o, "ClassDescription"), QVariant(QStringLiteral("FlightData")));
}

TEST_F(FlightDataServiceTest, FillFailureShowsAMessageAndReturnsNormally)
{
    const QString o = create();
    control("FailNextSnapshot");
    const QDBusMessage r = method(o, "FillFlightData");
    EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    const QDBusMessage shown = control("Messages");
    ASSERT_EQ(shown.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(shown.arguments().front().toStringList(),
              QStringList{"Tarvex Error: Subscript out of range\rGenerated by: FillFlightData\r"
                          "Source: Tarvex(9)"});
    EXPECT_EQ(value(o, "KIAS"), QVariant(0.0));
}

TEST_F(FlightDataServiceTest, ObjectsLiveUntilReleasedOrTheirClientLeaves)
{
    const QString kept = create();
    const QString released = create();
    QString leavingName;
    {
        QDBusConnection leaving = bus.connect("leaving");
        leavingName = leaving.name();
        ASSERT_FALSE(create(leaving).isEmpty());
        ASSERT_FALSE(create(leaving).isEmpty());
    }
    ASSERT_EQ(objectCount(), 4);

    EXPECT_EQ(method(released, "Release").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(method(released, "FillFlightData").errorName(), "org.freedesktop.DBus.Error.UnknownObject");
    EXPECT_EQ(objectCount(), 3);

    bus.disconnect(leavingName);
    EXPECT_TRUE(eventually([&] { return objectCount() == 1; })) << objectCount();
    EXPECT_EQ(method(kept, "FillFlightData").type(), QDBusMessage::ReplyMessage);
}

TEST_F(FlightDataServiceTest, IntrospectionListsTheMembersInOrderWithTheTypeLibrary)
{
    const QString o = create();
    const QDBusMessage r = call(o, "org.freedesktop.DBus.Introspectable", "Introspect");
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage);
    QXmlStreamReader xml(r.arguments().front().toString());
    QStringList members;
    QMap<QString, QString> library;
    bool inside = false;
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const auto a = xml.attributes();
            if (xml.name() == u"interface") inside = a.value("name") == qs(kObjectInterface);
            else if (inside && (xml.name() == u"property" || xml.name() == u"method"))
                members << a.value("name").toString() + ":" + a.value("type").toString();
            else if (inside && xml.name() == u"annotation" && depth == 3)
                library[a.value("name").toString()] = a.value("value").toString();
        } else if (xml.isEndElement()) {
            --depth;
            if (xml.name() == u"interface") inside = false;
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    QStringList expected;
    for (const fd::FieldDescriptor& f : fd::fieldTable()) expected << qs(f.name) + ":" + qs(signatureOf(f.type));
    for (const char* m : {"FillFlightData", "Bearing", "MissileActivity", "MissileLaunch", "Selected",
                          "Lethality", "Release"})
        expected << QString::fromLatin1(m) + ":";
    EXPECT_EQ(members, expected);
    EXPECT_EQ(library.value("Tarvex.TypeLibrary.Name"), "Tarvex");
    EXPECT_EQ(library.value("Tarvex.TypeLibrary.Version"), "1.0");
    EXPECT_EQ(library.value("Tarvex.TypeLibrary.HelpString"), "Tarvex Data Server");

    const QDBusMessage root = call("/", "org.freedesktop.DBus.Introspectable", "Introspect");
    EXPECT_TRUE(root.arguments().value(0).toString().contains("<node name=\"clsFlightData\"/>"))
        << root.arguments().value(0).toString().toStdString();
    const QDBusMessage factory = call(qs(kFactoryPath), "org.freedesktop.DBus.Introspectable", "Introspect");
    EXPECT_TRUE(factory.arguments().value(0).toString().contains("<node name=\"" + o.section('/', -1) + "\"/>"));
}

// In-process: the service against a bus it cannot reach, and against a name another process owns.
TEST(FlightDataServicePublish, WithoutABusOrWithTheNameTaken)
{
    ensureApplication();
    struct : server::ServerState {
        fd::FlightData raw;
        fd::MemoryModel memoryModel() const override { return fd::MemoryModel::OF; }
        bool isActive() const override { return false; }
        const fd::FlightData& rawRecord(fd::MemoryModel) const override { return raw; }
    } state;
    ListSink sink;

    QTemporaryDir tmp;
    QDBusConnection none = QDBusConnection::connectToBus("unix:path=" + tmp.filePath("no-bus"), "no-bus");
    FlightDataService lonely(state, sink);
    QString error;
    EXPECT_FALSE(lonely.publish(none, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(lonely.publish(none, &error, "NoDot")) << "an invalid name never reaches the bus";
    QDBusConnection::disconnectFromBus("no-bus");

    PrivateBus bus;
    ASSERT_EQ(writeActivationFile(bus.serviceDirectory(), testServerPath(), {}, &error), 0);
    ASSERT_TRUE(bus.start(&error)) << error.toStdString();
    QDBusConnection first = bus.connect("first");
    FlightDataService running(state, sink);
    ASSERT_TRUE(running.publish(first, &error)) << error.toStdString();
    QDBusConnection second = bus.connect("second");
    FlightDataService late(state, sink);
    EXPECT_FALSE(late.publish(second, &error));
    EXPECT_TRUE(error.contains("Tarvex.clsFlightData")) << error.toStdString();
}

}  // namespace

namespace {

// In-process: the real server's message box runs a nested event loop, so the object's own client
// can release it, or leave the bus, while the box of its failed FillFlightData is still open.
TEST(FlightDataServiceReentry, ObjectGoneWhileItsFillErrorIsShown)
{
    using namespace automation;
    using namespace suitetest;
    ensureApplication();
    PrivateBus bus;
    QString error;
    ASSERT_TRUE(bus.start(&error)) << error.toStdString();
    FakeState state;
    suitetest::ListSink sink;
    std::function<void()> whileShown;
    FlightDataService service(state, sink);
    // Shows the box as the window does: events run until the object is gone.
    sink.during = [&] {
        if (whileShown) whileShown();
        // A real box posts events of its own as it opens, and those wake the event loop for the
        // calls queued behind the one that shows it. A bare loop is woken by nothing new: calls
        // posted before this handler began would wait until it returns, so it delivers them itself.
        QDeadlineTimer deadline(10000);
        while (service.objectCount() > 0 && !deadline.hasExpired()) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };
    ASSERT_TRUE(service.publish(bus.connect("server"), &error)) << error.toStdString();
    auto await = [](const QDBusPendingCall& call) {
        QDeadlineTimer deadline(10000);
        while (!call.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return call.isFinished();
    };

    for (const bool leave : {false, true}) {
        std::optional<QDBusConnection> client = bus.connect("client");
        const QString name = client->name();
        const QDBusPendingCall created = client->asyncCall(QDBusMessage::createMethodCall(
            qs(kServiceName), qs(kFactoryPath), qs(kFactoryInterface), "CreateInstance"));
        ASSERT_TRUE(await(created));
        ASSERT_FALSE(created.isError()) << created.error().message().toStdString();
        const QString path = qvariant_cast<QDBusObjectPath>(created.reply().arguments().front()).path();
        auto objectCall = [&](const QString& member) {
            return QDBusMessage::createMethodCall(qs(kServiceName), path, qs(kObjectInterface), member);
        };

        state.failNextRead = true;
        const QDBusPendingCall fill = client->asyncCall(objectCall("FillFlightData"));
        std::optional<QDBusPendingCall> released;
        if (leave) {
            whileShown = [&] {
                client.reset();
                bus.disconnect(name);
            };
        } else {
            released = client->asyncCall(objectCall("Release"));
        }
        sink.shown.clear();
        if (leave) {
            QDeadlineTimer deadline(10000);
            while (sink.shown.empty() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        } else {
            ASSERT_TRUE(await(fill));
            ASSERT_TRUE(await(*released));
            EXPECT_FALSE(fill.isError()) << "the fill returns normally: " << fill.error().message().toStdString();
            EXPECT_FALSE(released->isError()) << released->error().message().toStdString();
        }
        whileShown = nullptr;
        EXPECT_EQ(sink.shown.size(), 1u) << (leave ? "left" : "released");
        EXPECT_EQ(service.objectCount(), 0u) << (leave ? "left" : "released");
        if (client) bus.disconnect(name);
    }
}

// Objects are limited per client and across all clients, with the same error for both; what a
// client releases, or leaves behind when it goes, can be created again by anyone.
class ObjectLimitTest : public FlightDataServiceTest {
protected:
    void SetUp() override { startBus({QStringLiteral("--object-limits"), QStringLiteral("3,5")}); }
    QDBusMessage tryCreate(const QDBusConnection& c)
    {
        return call(c, qs(kFactoryPath), qs(kFactoryInterface), QStringLiteral("CreateInstance"));
    }
};

TEST_F(ObjectLimitTest, PerClientAndTotalLimitsGiveTheSameError)
{
    auto held = std::make_unique<QDBusConnection>(bus.connect("a"));
    QDBusConnection& a = *held;
    QDBusConnection b = bus.connect("b");
    QDBusConnection c = bus.connect("c");
    std::vector<QString> ofA;
    for (int i = 0; i < 3; ++i) ofA.push_back(create(a));
    QDBusMessage r = tryCreate(a);
    EXPECT_EQ(r.errorName(), qs(kTooManyObjectsError));
    EXPECT_TRUE(r.errorMessage().endsWith("already holds 3 objects")) << r.errorMessage().toStdString();

    for (int i = 0; i < 2; ++i) EXPECT_FALSE(create(b).isEmpty());
    ASSERT_EQ(objectCount(), 5);
    for (const QDBusConnection* who : {&b, &c}) {
        r = tryCreate(*who);
        EXPECT_EQ(r.errorName(), qs(kTooManyObjectsError)) << "beyond the total";
        EXPECT_EQ(r.errorMessage(), "Out of memory: the server already holds 5 objects");
    }

    EXPECT_EQ(method(ofA[0], "Release").type(), QDBusMessage::ErrorMessage) << "not the client's own";
    EXPECT_EQ(call(a, ofA[0], qs(kObjectInterface), QStringLiteral("Release")).type(), QDBusMessage::ReplyMessage);
    EXPECT_FALSE(create(c).isEmpty()) << "room after a release";
    EXPECT_EQ(tryCreate(b).errorName(), qs(kTooManyObjectsError));

    const QString leaving = a.name();
    held.reset();  // the last reference: the connection closes with the disconnect
    bus.disconnect(leaving);
    ASSERT_TRUE(eventually([&] { return objectCount() == 3; })) << objectCount();
    EXPECT_FALSE(create(b).isEmpty()) << "room after a client left";
    EXPECT_FALSE(create(c).isEmpty());
    EXPECT_EQ(objectCount(), 5);
}

}  // namespace
