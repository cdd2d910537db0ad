#include "flight_data_service.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <limits>

namespace automation {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

const QString kDBusError = QStringLiteral("org.freedesktop.DBus.Error.");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIntrospectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");

QString errorName(Failure f)
{
    switch (f) {
    case Failure::UnknownProperty: return kDBusError + QStringLiteral("UnknownProperty");
    case Failure::TypeMismatch:
    case Failure::ValueOverflow: return kDBusError + QStringLiteral("InvalidArgs");
    case Failure::IndexOutOfRange: return qs(kIndexOutOfRangeError);
    }
    return kDBusError + QStringLiteral("Failed");
}

void answer(const QDBusConnection& bus, const QDBusMessage& msg, const QDBusMessage& reply)
{
    if (msg.isReplyRequired()) bus.send(reply);
}

void fail(const QDBusConnection& bus, const QDBusMessage& msg, const QString& name,
          const QString& text)
{
    answer(bus, msg, msg.createErrorReply(name, text));
}

void fail(const QDBusConnection& bus, const QDBusMessage& msg, const Error& e)
{
    fail(bus, msg, errorName(e.failure), qs(e.message));
}

void unknownMethod(const QDBusConnection& bus, const QDBusMessage& msg)
{
    fail(bus, msg, kDBusError + QStringLiteral("UnknownMethod"),
         QStringLiteral("No method %1.%2 with signature \"%3\" on %4")
             .arg(msg.interface(), msg.member(), msg.signature(), msg.path()));
}

bool badSignature(const QDBusConnection& bus, const QDBusMessage& msg, const QString& expected)
{
    if (msg.signature() == expected) return false;
    fail(bus, msg, kDBusError + QStringLiteral("InvalidArgs"),
         QStringLiteral("%1 takes \"%2\", not \"%3\"").arg(msg.member(), expected, msg.signature()));
    return true;
}

// The variant that arrived in a property write, as the core's value; nullopt for any other type.
std::optional<Value> toValue(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Double: return Value{v.toDouble()};
    case QMetaType::Int: return Value{std::int32_t{v.toInt()}};
    case QMetaType::Bool: return Value{v.toBool()};
    case QMetaType::QString: return Value{v.toString().toStdString()};
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return Value{Bytes{std::string(b.constData(), std::size_t(b.size()))}};
    }
    default: return std::nullopt;
    }
}

QString signatureOfVariant(const QVariant& v)
{
    if (v.metaType() == QMetaType::fromType<QDBusArgument>())
        return qvariant_cast<QDBusArgument>(v).currentSignature();
    const char* s = QDBusMetaType::typeToSignature(v.metaType());
    return s ? QString::fromLatin1(s) : QStringLiteral("?");
}

QVariant toVariant(const Value& v)
{
    struct V {
        QVariant operator()(double d) const { return d; }
        QVariant operator()(std::int32_t i) const { return int(i); }
        QVariant operator()(bool b) const { return b; }
        QVariant operator()(const std::string& s) const { return QString::fromStdString(s); }
        QVariant operator()(const Bytes& b) const
        {
            return QByteArray(b.data.data(), qsizetype(b.data.size()));
        }
    };
    return std::visit(V{}, v);
}

// The radar-warning index, from any integer type a client may send; nullopt for anything else.
std::optional<std::int64_t> indexArgument(const QDBusMessage& msg)
{
    static const QStringList integers = {QStringLiteral("n"), QStringLiteral("q"), QStringLiteral("i"),
                                         QStringLiteral("u"), QStringLiteral("y"), QStringLiteral("x"),
                                         QStringLiteral("t")};
    if (msg.arguments().size() != 1 || !integers.contains(msg.signature())) return std::nullopt;
    const QVariant& a = msg.arguments().front();
    if (msg.signature() == QLatin1String("t")) {
        const qulonglong u = a.toULongLong();
        return u > qulonglong(std::numeric_limits<std::int64_t>::max()) ? std::int64_t{-1}
                                                                        : std::int64_t(u);
    }
    return std::int64_t{a.toLongLong()};
}

}  // namespace

FlightDataService::FlightDataService(const server::ServerState& state, server::MessageSink& sink,
                                     QObject* parent)
    : QDBusVirtualObject(parent),
      m_state(state),
      m_sink(sink),
      m_bus(QStringLiteral("automation-unconnected"))
{
}

FlightDataService::~FlightDataService()
{
    if (m_published) {
        m_bus.unregisterObject(qs(kFactoryPath), QDBusConnection::UnregisterTree);
        m_bus.unregisterService(m_serviceName);
    }
}

bool FlightDataService::publish(QDBusConnection bus, QString* error,
                                const QString& serviceName)
{
    auto failed = [&](const QString& text) {
        if (error) *error = text;
        return false;
    };
    if (m_published) return failed(QStringLiteral("The automation object is already published"));
    const QString name = serviceName.isEmpty() ? qs(kServiceName) : serviceName;
    if (!isValidBusName(name.toStdString()) || name.startsWith(QLatin1Char(':')))
        return failed(QStringLiteral("Not a bus name: %1").arg(name));
    if (!bus.isConnected()) {
        const QString why = bus.lastError().message();
        return failed(why.isEmpty() ? QStringLiteral("No session bus") : why);
    }
    if (!bus.registerVirtualObject(qs(kFactoryPath), this, QDBusConnection::SubPath))
        return failed(QStringLiteral("The path %1 is already in use on this connection")
                          .arg(qs(kFactoryPath)));
    if (!bus.registerService(name)) {
        bus.unregisterObject(qs(kFactoryPath), QDBusConnection::UnregisterTree);
        const QString why = bus.lastError().message();
        return failed(QStringLiteral("Cannot own the name %1%2")
                          .arg(name, why.isEmpty() ? QStringLiteral(": another process has it")
                                                   : QStringLiteral(": ") + why));
    }
    m_bus = bus;
    m_serviceName = name;
    m_published = true;
    m_watcher = new QDBusServiceWatcher(this);
    m_watcher->setConnection(m_bus);
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &FlightDataService::dropOwner);
    return true;
}

QString FlightDataService::introspect(const QString& path) const
{
    // Only asked for when the bus library introspects a parent node itself; the interfaces are the
    // ones handleMessage answers Introspect with.
    Q_UNUSED(path);
    return {};
}

bool FlightDataService::handleMessage(const QDBusMessage& msg, const QDBusConnection& bus)
{
    if (msg.type() != QDBusMessage::MethodCallMessage) return false;
    const QString path = msg.path();
    const QString factory = qs(kFactoryPath);
    if (path == factory) {
        handleFactory(msg, bus);
        return true;
    }
    // /clsFlightData/<n>, n a decimal number as CreateInstance writes it.
    const QString rest = path.mid(factory.size() + 1);
    bool ok = path.startsWith(factory + QLatin1Char('/')) && !rest.isEmpty() &&
              !rest.startsWith(QLatin1Char('0'));
    for (QChar c : rest) ok = ok && c.isDigit() && c.unicode() < 128;
    const std::uint64_t id = ok ? rest.toULongLong(&ok) : 0;
    if (!ok || !m_objects.count(id)) {
        fail(bus, msg, kDBusError + QStringLiteral("UnknownObject"),
             QStringLiteral("No object at %1").arg(path));
        return true;
    }
    handleObject(id, msg, bus);
    return true;
}

void FlightDataService::handleFactory(const QDBusMessage& msg, const QDBusConnection& bus)
{
    const QString iface = msg.interface();
    const QString member = msg.member();
    if ((iface.isEmpty() || iface == qs(kFactoryInterface)) && member == QLatin1String("CreateInstance")) {
        if (!badSignature(bus, msg, QString())) createInstance(msg, bus);
    } else if ((iface.isEmpty() || iface == kIntrospectableInterface) &&
               member == QLatin1String("Introspect")) {
        if (badSignature(bus, msg, QString())) return;
        std::vector<std::uint64_t> mine;
        for (const auto& [id, object] : m_objects)
            if (object->owner == msg.service()) mine.push_back(id);
        answer(bus, msg, msg.createReply(QString::fromStdString(factoryIntrospection(mine))));
    } else {
        unknownMethod(bus, msg);
    }
}

void FlightDataService::createInstance(const QDBusMessage& msg, const QDBusConnection& bus)
{
    const QString owner = msg.service();
    if (!isValidBusName(owner.toStdString())) {
        fail(bus, msg, kDBusError + QStringLiteral("AccessDenied"),
             QStringLiteral("Objects are created for callers on a bus only"));
        return;
    }
    if (m_perOwner.value(owner) >= m_perClientLimit) {
        fail(bus, msg, qs(kTooManyObjectsError),
             QStringLiteral("Out of memory: %1 already holds %2 objects").arg(owner).arg(m_perClientLimit));
        return;
    }
    if (m_objects.size() >= m_totalLimit) {
        fail(bus, msg, qs(kTooManyObjectsError),
             QStringLiteral("Out of memory: the server already holds %1 objects").arg(m_totalLimit));
        return;
    }
    const std::uint64_t id = m_next++;
    auto object = std::make_unique<Instance>();
    object->owner = owner;
    m_objects.emplace(id, std::move(object));
    if (m_perOwner[owner]++ == 0) watchOwner(owner);
    answer(bus, msg,
           msg.createReply(QVariant::fromValue(
               QDBusObjectPath(qs(kFactoryPath) + QLatin1Char('/') + QString::number(id)))));
}

void FlightDataService::watchOwner(const QString& owner)
{
    m_watcher->addWatchedService(owner);
    // The client may have left before the bus took our watch; the bus answers this question after
    // the watch is in place, so between the two nothing is missed.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << owner;
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, owner](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<bool> reply = *w;
        if (reply.isValid() && !reply.value()) dropOwner(owner);
        w->deleteLater();
    });
}

void FlightDataService::releaseObject(std::uint64_t id)
{
    auto it = m_objects.find(id);
    if (it == m_objects.end()) return;
    const QString owner = it->second->owner;
    m_objects.erase(it);
    auto count = m_perOwner.find(owner);
    if (count != m_perOwner.end() && --count.value() == 0) {
        m_perOwner.erase(count);
        m_watcher->removeWatchedService(owner);
    }
}

void FlightDataService::dropOwner(const QString& owner)
{
    for (auto it = m_objects.begin(); it != m_objects.end();)
        it = it->second->owner == owner ? m_objects.erase(it) : std::next(it);
    if (m_perOwner.remove(owner) > 0) m_watcher->removeWatchedService(owner);
}

void FlightDataService::handleObject(std::uint64_t id, const QDBusMessage& msg,
                                     const QDBusConnection& bus)
{
    Instance& object = *m_objects.at(id);
    const QString iface = msg.interface();
    const QString member = msg.member();
    if ((iface.isEmpty() || iface == kIntrospectableInterface) && member == QLatin1String("Introspect")) {
        if (!badSignature(bus, msg, QString()))
            answer(bus, msg, msg.createReply(QString::fromStdString(objectIntrospection())));
        return;
    }
    // An object belongs to the client that created it, as a reference does.
    if (msg.service() != object.owner) {
        fail(bus, msg, kDBusError + QStringLiteral("AccessDenied"),
             QStringLiteral("%1 belongs to another client").arg(msg.path()));
        return;
    }
    const bool ours = iface.isEmpty() || iface == qs(kObjectInterface);
    if (iface == kPropertiesInterface ||
        (iface.isEmpty() && (member == QLatin1String("Get") || member == QLatin1String("Set") ||
                             member == QLatin1String("GetAll")))) {
        handleProperties(object, msg, bus);
    } else if (ours && member == QLatin1String("FillFlightData")) {
        if (badSignature(bus, msg, QString())) return;
        object.core.fill(m_state, m_sink);
        answer(bus, msg, msg.createReply());
    } else if (ours && isRwrMethod(member.toStdString())) {
        const std::optional<std::int64_t> index = indexArgument(msg);
        if (!index) {
            badSignature(bus, msg, QStringLiteral("n"));
            return;
        }
        const auto r = object.core.rwr(member.toStdString(), *index, m_state);
        if (const Error* e = std::get_if<Error>(&r)) fail(bus, msg, *e);
        else answer(bus, msg, msg.createReply(double(std::get<float>(r))));
    } else if (ours && member == QLatin1String("Release")) {
        if (badSignature(bus, msg, QString())) return;
        releaseObject(id);  // `object` is gone from here on
        answer(bus, msg, msg.createReply());
    } else {
        unknownMethod(bus, msg);
    }
}

void FlightDataService::handleProperties(Instance& object, const QDBusMessage& msg,
                                         const QDBusConnection& bus)
{
    const QString member = msg.member();
    const QString expected = member == QLatin1String("Get")   ? QStringLiteral("ss")
                             : member == QLatin1String("Set") ? QStringLiteral("ssv")
                             : member == QLatin1String("GetAll") ? QStringLiteral("s")
                                                                 : QString();
    if (expected.isNull()) {
        unknownMethod(bus, msg);
        return;
    }
    if (badSignature(bus, msg, expected)) return;
    const QList<QVariant> args = msg.arguments();
    const QString iface = args.at(0).toString();
    if (!iface.isEmpty() && iface != qs(kObjectInterface)) {
        fail(bus, msg, kDBusError + QStringLiteral("UnknownInterface"),
             QStringLiteral("No interface %1 on %2").arg(iface, msg.path()));
        return;
    }
    if (member == QLatin1String("GetAll")) {
        QVariantMap all;
        for (const fd::FieldDescriptor& f : fd::fieldTable()) {
            const auto r = object.core.read(f.name, m_state);
            if (const Value* v = std::get_if<Value>(&r)) all.insert(qs(f.name), toVariant(*v));
        }
        answer(bus, msg, msg.createReply(all));
        return;
    }
    const std::string name = args.at(1).toString().toStdString();
    if (member == QLatin1String("Get")) {
        const auto r = object.core.read(name, m_state);
        if (const Error* e = std::get_if<Error>(&r)) fail(bus, msg, *e);
        else answer(bus, msg, msg.createReply(QVariant::fromValue(QDBusVariant(toVariant(std::get<Value>(r))))));
        return;
    }
    const QVariant value = qvariant_cast<QDBusVariant>(args.at(2)).variant();
    const std::optional<Value> v = toValue(value);
    std::optional<Error> e;
    if (!v) {
        const fd::FieldDescriptor* f = fd::findField(name);
        e = f ? Error{Failure::TypeMismatch, "Property " + name + " has type " +
                                                 std::string(signatureOf(f->type)) + ", not " +
                                                 signatureOfVariant(value).toStdString()}
              : Error{Failure::UnknownProperty, "No such property: " + name};
    } else {
        e = object.core.write(name, *v);
    }
    if (e) fail(bus, msg, *e);
    else answer(bus, msg, msg.createReply());
}

}  // namespace automation
