#include "flight_data_object.h"

#include "contract/automation_contract.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <cfloat>
#include <cmath>
#include <vector>

namespace client {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

const QString kObjectInterface = qs(automation::kObjectInterface);
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

}  // namespace

const std::array<fd::FieldId, kPollFieldCount>& pollFields()
{
    using enum fd::FieldId;
    static const std::array<fd::FieldId, kPollFieldCount> fields = {
        AdiIlsHorPos, AdiIlsVerPos, AFTFuel, AirBaseX, AirBaseY, Alpha, AUXTChan, BearingToBeacon,
        Beta, ChaffCount, CourseDeviation, CourseState, CurrentHeading, DEDLines, DesiredCourse,
        DesiredHeading, DeviationLimit, DistanceToBeacon, EPUFuel, ExternalFuel, FlareCount, FTIT,
        FTIT2, FuelFlow, FWDFuel, Gamma, GearPos, GS, HalfDeviationLimit, HeadingState, HeadPitch,
        HeadRoll, HeadYaw, HSIBits, HSISet, InternalFuel, Invert, KIAS, LeftGearPos, LightBits,
        LightBits2, LightBits2Set, LightBits3, LightBits3Set, LightBitsSet, LocalizerCourse, Mach,
        NoseGearPos, NozzlePos, NozzlePos2, OilPressure, OilPressure2, PFLInvert, PFLLines, Pitch,
        RightGearPos, Roll, RPM, RPM2, RWRObjectCount, ShipDown, ShipDownRate, ShipEast,
        ShipEastRate, ShipNorth, ShipNorthRate, SpeedBrake, Total, TotalStates, TotalValues,
        TrimPitch, TrimRoll, TrimYaw, UFCTChan, VersionNum, VT, WindOffset, Yaw,
    };
    return fields;
}

bool storeValue(const fd::FieldDescriptor& field, const QVariant& value, fd::FlightData& record)
{
    const int type = value.metaType().id();
    if (field.single && type == QMetaType::Double) {
        const double d = value.toDouble();
        if (std::isfinite(d) && std::fabs(d) > double(FLT_MAX)) return false;
        record.*field.single = float(d);
        return true;
    }
    if (field.integer && type == QMetaType::Int) {
        record.*field.integer = value.toInt();
        return true;
    }
    if (field.text && type == QMetaType::QByteArray) {
        const QByteArray b = value.toByteArray();
        (record.*field.text).assign(std::string_view(b.constData(), std::size_t(b.size())), ' ');
        return true;
    }
    return false;
}

FlightDataObject::FlightDataObject(int timeoutMs) : m_timeout(timeoutMs) {}

FlightDataObject::~FlightDataObject() { release(); }

bool FlightDataObject::create(const QDBusConnection& bus, QString* error, const QString& progId)
{
    release();
    newGeneration();
    auto failed = [&](const QString& text) {
        m_lastError = text;
        if (error) *error = text;
        return false;
    };
    if (!bus.isConnected())
        return failed(QStringLiteral("Not connected to a bus: %1").arg(bus.lastError().message()));
    if (!automation::isValidBusName(progId.toStdString()))
        return failed(QStringLiteral("Not a bus name: %1").arg(progId));
    QDBusMessage m = QDBusMessage::createMethodCall(progId, qs(automation::kFactoryPath),
                                                    qs(automation::kFactoryInterface),
                                                    QStringLiteral("CreateInstance"));
    const QDBusMessage reply = bus.call(m, QDBus::Block, m_timeout);
    m_lastErrorName = reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString();
    if (reply.type() != QDBusMessage::ReplyMessage)
        return failed(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
    if (reply.signature() != QLatin1String("o"))
        return failed(QStringLiteral("CreateInstance answered \"%1\", not an object path").arg(reply.signature()));
    const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().front()).path();
    if (!automation::isValidBusName(reply.service().toStdString()) || path.isEmpty())
        return failed(QStringLiteral("CreateInstance answered from an unusable sender or path"));
    m_bus = bus;
    m_readAll = true;
    m_server = reply.service();
    m_path = path;
    return true;
}

QDBusMessage FlightDataObject::objectCall(const QString& interface, const QString& member,
                                          const QVariantList& args) const
{
    // To the process that made the object: a server started later holds none of ours.
    QDBusMessage m = QDBusMessage::createMethodCall(m_server, m_path, interface, member);
    m.setAutoStartService(false);
    m.setArguments(args);
    return m;
}

QDBusMessage FlightDataObject::getCall(std::string_view name) const
{
    return objectCall(kPropertiesInterface, QStringLiteral("Get"), {kObjectInterface, qs(name)});
}

bool FlightDataObject::take(const fd::FieldDescriptor& field, const QDBusMessage& reply,
                            fd::FlightData& station)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        m_lastError = qs(field.name) + QStringLiteral(": ") + reply.errorMessage();
        return false;
    }
    return store(field, qvariant_cast<QDBusVariant>(reply.arguments().front()).variant(), station);
}

bool FlightDataObject::store(const fd::FieldDescriptor& field, const QVariant& value, fd::FlightData& station)
{
    if (storeValue(field, value, station)) return true;
    m_lastError = qs(field.name) + QStringLiteral(": unexpected value type");
    return false;
}

bool FlightDataObject::haveObject()
{
    if (isCreated()) return true;
    m_lastError = QStringLiteral("No object");
    return false;
}

std::optional<bool> FlightDataObject::tarvexy()
{
    if (!isCreated()) return std::nullopt;
    const QDBusMessage r = m_bus.call(getCall("Tarvexy"), QDBus::Block, m_timeout);
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().size() != 1) {
        m_lastError = r.errorMessage();
        return std::nullopt;
    }
    const QVariant v = qvariant_cast<QDBusVariant>(r.arguments().front()).variant();
    if (v.metaType().id() != QMetaType::Bool) return std::nullopt;
    return v.toBool();
}

bool FlightDataObject::takeAll(const QDBusMessage& reply, fd::FlightData& station)
{
    const QVariantMap all = qdbus_cast<QVariantMap>(reply.arguments().front());
    bool ok = true;
    for (fd::FieldId id : pollFields()) {
        const fd::FieldDescriptor& field = fd::field(id);
        const auto found = all.constFind(qs(field.name));
        if (found == all.cend()) {
            m_lastError = qs(field.name) + QStringLiteral(": not among the object's properties");
            ok = false;
        } else {
            ok = store(field, *found, station) && ok;
        }
    }
    return ok;
}

bool FlightDataObject::poll(fd::FlightData& station)
{
    if (!haveObject()) return false;
    if (!m_readAll) return pollByProperty(station);
    // The server answers one connection's calls in the order sent, so GetAll sees this fill.
    QDBusPendingCall fill =
        m_bus.asyncCall(objectCall(kObjectInterface, QStringLiteral("FillFlightData")), m_timeout);
    QDBusPendingCall all = m_bus.asyncCall(objectCall(kPropertiesInterface, QStringLiteral("GetAll"),
                                                      {kObjectInterface}),
                                           m_timeout);
    all.waitForFinished();
    fill.waitForFinished();
    bool ok = !fill.isError();
    if (!ok) m_lastError = fill.error().message();
    switch (takeAllAnswer(all, station, ok)) {
    case AllAnswer::Taken: return ok;
    // The fill above stands, the values come one by one.
    case AllAnswer::NoGetAll: return readEachProperty(station) && ok;
    case AllAnswer::Failed: break;
    }
    return false;
}

FlightDataObject::AllAnswer FlightDataObject::takeAllAnswer(const QDBusPendingCall& all, fd::FlightData& station,
                                                            bool& ok)
{
    const QDBusMessage reply = all.reply();
    if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("a{sv}")) {
        ok = takeAll(reply, station) && ok;
        return AllAnswer::Taken;
    }
    const QDBusError::ErrorType refusal = all.error().type();
    if (reply.type() == QDBusMessage::ErrorMessage &&
        (refusal == QDBusError::UnknownMethod || refusal == QDBusError::UnknownInterface ||
         refusal == QDBusError::NotSupported)) {
        m_readAll = false;
        return AllAnswer::NoGetAll;
    }
    m_lastError = reply.type() == QDBusMessage::ReplyMessage
                      ? QStringLiteral("GetAll answered \"%1\", not a{sv}").arg(reply.signature())
                      : all.error().message();
    return AllAnswer::Failed;
}

bool FlightDataObject::readEachProperty(fd::FlightData& station)
{
    std::vector<QDBusPendingCall> reads;
    reads.reserve(kPollFieldCount);
    for (fd::FieldId id : pollFields()) reads.push_back(m_bus.asyncCall(getCall(fd::field(id).name), m_timeout));
    // The answers come back in the order sent: waiting for the last one first lets this thread
    // sleep once instead of waking for each answer.
    reads.back().waitForFinished();
    bool ok = true;
    for (std::size_t i = 0; i < kPollFieldCount; ++i) {
        reads[i].waitForFinished();
        ok = take(fd::field(pollFields()[i]), reads[i].reply(), station) && ok;
    }
    return ok;
}

bool FlightDataObject::pollByProperty(fd::FlightData& station)
{
    if (!haveObject()) return false;
    // The server answers one connection's calls in the order sent, so every read sees this fill.
    QDBusPendingCall fill =
        m_bus.asyncCall(objectCall(kObjectInterface, QStringLiteral("FillFlightData")), m_timeout);
    const bool read = readEachProperty(station);
    fill.waitForFinished();
    if (fill.isError()) {
        m_lastError = fill.error().message();
        return false;
    }
    return read;
}

bool FlightDataObject::pollSequential(fd::FlightData& station)
{
    if (!haveObject()) return false;
    const QDBusMessage fill =
        m_bus.call(objectCall(kObjectInterface, QStringLiteral("FillFlightData")), QDBus::Block, m_timeout);
    bool ok = fill.type() == QDBusMessage::ReplyMessage;
    if (!ok) m_lastError = fill.errorMessage();
    for (fd::FieldId id : pollFields()) {
        const fd::FieldDescriptor& f = fd::field(id);
        ok = take(f, m_bus.call(getCall(f.name), QDBus::Block, m_timeout), station) && ok;
    }
    return ok;
}

void FlightDataObject::release()
{
    // Short: if the server is gone, leaving the bus frees the object anyway.
    if (isCreated())
        m_bus.call(objectCall(kObjectInterface, QStringLiteral("Release")), QDBus::Block,
                   qMin(m_timeout, 2000));
    // A creation still on its way is dropped with the rest.
    forget();
}

void FlightDataObject::releaseWithoutWaiting()
{
    if (isCreated()) m_bus.send(objectCall(kObjectInterface, QStringLiteral("Release")));
    forget();
}

void FlightDataObject::forget()
{
    m_path.clear();
    m_server.clear();
    newGeneration();
}

void FlightDataObject::newGeneration()
{
    ++m_generation;
    m_askingTarvexy = m_pollPending = m_createPending = false;
}

void FlightDataObject::failed(const QDBusError& error)
{
    m_lastError = error.message();
    m_lastErrorName = error.name();
}

void FlightDataObject::whenAnswered(const QDBusPendingCall& call,
                                    std::function<void(const QDBusPendingCall&)> then)
{
    auto* watcher = new QDBusPendingCallWatcher(call, m_calls.get());
    const unsigned generation = m_generation;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_calls.get(),
                     [this, generation, then = std::move(then)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         if (generation == m_generation) then(*w);
                     });
}

bool FlightDataObject::askTarvexy(std::function<void(std::optional<bool>)> done)
{
    if (!isCreated() || m_askingTarvexy) return false;
    m_askingTarvexy = true;
    whenAnswered(m_bus.asyncCall(getCall("Tarvexy"), m_timeout), [this, done = std::move(done)](const QDBusPendingCall& c) {
        m_askingTarvexy = false;
        const QDBusMessage r = c.reply();
        std::optional<bool> active;
        if (r.type() == QDBusMessage::ReplyMessage && r.arguments().size() == 1) {
            const QVariant v = qvariant_cast<QDBusVariant>(r.arguments().front()).variant();
            if (v.metaType().id() == QMetaType::Bool) active = v.toBool();
            m_lastErrorName.clear();
        } else {
            failed(c.error());
        }
        done(active);
    });
    return true;
}

bool FlightDataObject::startPoll(fd::FlightData* station, std::function<void(bool ok)> done)
{
    if (!isCreated() || m_pollPending) return false;
    m_pollPending = true;
    // The server answers one connection's calls in the order sent: the reads see this fill, and
    // the answer to the last call comes after every other.
    const QDBusPendingCall fill =
        m_bus.asyncCall(objectCall(kObjectInterface, QStringLiteral("FillFlightData")), m_timeout);
    auto finish = [this, station, done = std::move(done)](bool ok) {
        m_pollPending = false;
        if (ok) m_lastErrorName.clear();
        done(ok);
    };
    if (m_readAll) {
        const QDBusPendingCall all = m_bus.asyncCall(
            objectCall(kPropertiesInterface, QStringLiteral("GetAll"), {kObjectInterface}), m_timeout);
        whenAnswered(all, [this, fill, station, finish](const QDBusPendingCall& c) {
            finish(takePoll(fill, c, *station));
        });
        return true;
    }
    std::vector<QDBusPendingCall> reads;
    reads.reserve(kPollFieldCount);
    for (fd::FieldId id : pollFields()) reads.push_back(m_bus.asyncCall(getCall(fd::field(id).name), m_timeout));
    const QDBusPendingCall last = reads.back();
    whenAnswered(last, [this, fill, station, finish, reads = std::move(reads)](const QDBusPendingCall&) {
        bool ok = takeEachProperty(reads, *station);
        if (!fill.isFinished() || fill.isError()) {
            failed(fill.error());
            ok = false;
        }
        finish(ok);
    });
    return true;
}

bool FlightDataObject::takePoll(const QDBusPendingCall& fill, const QDBusPendingCall& all, fd::FlightData& station)
{
    bool ok = fill.isFinished() && !fill.isError();
    if (!ok) failed(fill.error());
    switch (takeAllAnswer(all, station, ok)) {
    case AllAnswer::Taken: return ok;
    // The values come one by one from the next poll on.
    case AllAnswer::NoGetAll: return false;
    case AllAnswer::Failed:
        // Empty for an answer of the wrong shape, which is no error of the bus's.
        m_lastErrorName = all.reply().type() == QDBusMessage::ErrorMessage ? all.error().name() : QString();
        break;
    }
    return false;
}

bool FlightDataObject::takeEachProperty(const std::vector<QDBusPendingCall>& reads, fd::FlightData& station)
{
    bool ok = true;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const fd::FieldDescriptor& field = fd::field(pollFields()[i]);
        if (!reads[i].isFinished()) {
            m_lastError = qs(field.name) + QStringLiteral(": no answer");
            ok = false;
            continue;
        }
        if (reads[i].isError()) m_lastErrorName = reads[i].error().name();
        ok = take(field, reads[i].reply(), station) && ok;
    }
    return ok;
}

bool FlightDataObject::startCreate(const QDBusConnection& bus, std::function<void(bool ok)> done, const QString& progId)
{
    releaseWithoutWaiting();
    if (!bus.isConnected() || !automation::isValidBusName(progId.toStdString())) {
        m_lastError = bus.isConnected() ? QStringLiteral("Not a bus name: %1").arg(progId)
                                        : QStringLiteral("Not connected to a bus: %1").arg(bus.lastError().message());
        m_lastErrorName.clear();
        return false;
    }
    m_createPending = true;
    m_bus = bus;
    QDBusMessage m = QDBusMessage::createMethodCall(progId, qs(automation::kFactoryPath),
                                                    qs(automation::kFactoryInterface),
                                                    QStringLiteral("CreateInstance"));
    whenAnswered(bus.asyncCall(m, m_timeout), [this, done = std::move(done)](const QDBusPendingCall& c) {
        m_createPending = false;
        const QDBusMessage reply = c.reply();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            failed(c.error());
            done(false);
            return;
        }
        const QString path = reply.signature() == QLatin1String("o")
                                 ? qvariant_cast<QDBusObjectPath>(reply.arguments().front()).path()
                                 : QString();
        if (!automation::isValidBusName(reply.service().toStdString()) || path.isEmpty()) {
            m_lastError = QStringLiteral("CreateInstance answered from an unusable sender or path");
            m_lastErrorName.clear();
            done(false);
            return;
        }
        m_readAll = true;
        m_server = reply.service();
        m_path = path;
        m_lastErrorName.clear();
        done(true);
    });
    return true;
}

}  // namespace client
