// The fixture of the bus tests: a private bus whose activation file starts the test server, a
// client connection, and short forms of the calls the tests make.
#pragma once

#include "contract/automation_contract.h"
#include "server/automation/registration.h"
#include "testing/paths.h"
#include "testing/private_bus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <gtest/gtest.h>

namespace suitetest {

inline QString testServerPath() { return program("automation_test_server"); }

inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

class BusFixture : public ::testing::Test {
protected:
    // Activation starts the test server with `serverArgs`.
    void startBus(const QStringList& serverArgs)
    {
        QString error;
        ASSERT_EQ(automation::writeActivationFile(bus.serviceDirectory(), testServerPath(), serverArgs, &error), 0)
            << error.toStdString();
        ASSERT_TRUE(bus.start(&error)) << error.toStdString();
        client = bus.connect(QStringLiteral("client"));
        ASSERT_TRUE(client.isConnected());
    }

    static QDBusMessage call(const QDBusConnection& c, const QString& path, const QString& iface,
                             const QString& member, const QVariantList& args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(qs(automation::kServiceName), path, iface, member);
        m.setArguments(args);
        return c.call(m, QDBus::Block, 20000);
    }
    QDBusMessage call(const QString& path, const QString& iface, const QString& member,
                      const QVariantList& args = {})
    {
        return call(client, path, iface, member, args);
    }
    static QString create(const QDBusConnection& c)
    {
        const QDBusMessage r = call(c, qs(automation::kFactoryPath), qs(automation::kFactoryInterface), QStringLiteral("CreateInstance"));
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        if (r.arguments().size() != 1) return {};
        return qvariant_cast<QDBusObjectPath>(r.arguments().front()).path();
    }
    QString create() { return create(client); }
    QDBusMessage get(const QString& path, std::string_view name)
    {
        return call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                    {qs(automation::kObjectInterface), qs(name)});
    }
    // The value of a successful read; an invalid QVariant (and a failed expectation) otherwise.
    QVariant value(const QString& path, std::string_view name)
    {
        const QDBusMessage r = get(path, name);
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << name << ": " << r.errorMessage().toStdString();
        if (r.arguments().size() != 1) return {};
        return qvariant_cast<QDBusVariant>(r.arguments().front()).variant();
    }
    QDBusMessage set(const QString& path, std::string_view name, const QVariant& v,
                     const QString& iface = qs(automation::kObjectInterface))
    {
        return call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                    {iface, qs(name), QVariant::fromValue(QDBusVariant(v))});
    }
    QDBusMessage method(const QString& path, const QString& member, const QVariantList& args = {})
    {
        return call(path, qs(automation::kObjectInterface), member, args);
    }
    QDBusMessage control(const QString& member, const QVariantList& args = {})
    {
        return call(QStringLiteral("/TestControl"), QStringLiteral("Tarvex.Test.Control"), member, args);
    }
    int objectCount()
    {
        const QDBusMessage r = control(QStringLiteral("ObjectCount"));
        return r.arguments().isEmpty() ? -1 : r.arguments().front().toInt();
    }

    PrivateBus bus;
    QDBusConnection client{QStringLiteral("not-connected")};
};

}  // namespace suitetest
