// The station's side of the automation object: creates one clsFlightData object by its ProgID
// (the bus starts the server when none runs), asks it whether the simulator runs, polls it
// (FillFlightData and the 78 values by name) and releases it.
#pragma once

#include "flightdata/flight_data.h"
#include "contract/qt/qt_names.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusPendingCall>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace client {

inline constexpr std::size_t kPollFieldCount = 78;

// The properties a poll reads, in the order it reads them.
const std::array<fd::FieldId, kPollFieldCount>& pollFields();

// Stores a value read from the object into the station record by the field's type: Singles from
// doubles, Longs from 32-bit integers, texts from bytes (left-aligned, padded with blanks, cut at
// 130). False, and the field unchanged, for a value of another type or a double no Single holds.
bool storeValue(const fd::FieldDescriptor& field, const QVariant& value, fd::FlightData& record);

class FlightDataObject {
public:
    // `timeoutMs` bounds every call, the first one included (it may wait for the server to start).
    explicit FlightDataObject(int timeoutMs = 25000);
    ~FlightDataObject();  // releases the object
    FlightDataObject(const FlightDataObject&) = delete;
    FlightDataObject& operator=(const FlightDataObject&) = delete;

    // Creates the object through the class factory of `progId` on `bus`. False with `error` when
    // the name cannot be activated or the factory refuses. An object held already is released.
    bool create(const QDBusConnection& bus, QString* error = nullptr,
                const QString& progId = automation::serviceName());
    bool isCreated() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    // The live active flag of the server; nullopt without an object or when the read fails.
    std::optional<bool> tarvexy();

    // One poll: FillFlightData, then the object's properties in one GetAll, from which the 78
    // values are taken by name; both calls are sent at once. A server that does not answer
    // GetAll is read property by property (pollByProperty) from then on. Each value missing or
    // of another type leaves its field unchanged. True when every call and value succeeded.
    bool poll(fd::FlightData& station);
    // The poll with one read per property: FillFlightData and the 78 reads, all sent at once and
    // their answers taken in order.
    bool pollByProperty(fd::FlightData& station);
    // The same poll with each call awaited before the next is sent (the baseline of the benchmark).
    bool pollSequential(fd::FlightData& station);
    // False once the server has refused GetAll; a new object asks again.
    bool readsAllAtOnce() const { return m_readAll; }

    // Releases the object on the server; afterwards isCreated() is false.
    void release();
    // The same without waiting for the server's answer: an event thread must not hang on a server
    // that has stopped. A server that never reads the call frees the object when we leave the bus.
    void releaseWithoutWaiting();
    // The server that made the object has left the bus: the object went with it. Nothing is sent;
    // answers still on their way are dropped.
    void forget();

    // ---- Calls that do not wait, for an event thread --------------------------------------------
    // Each sends its calls and returns; `done` runs from the event loop when the answers are in (or
    // the call timeout has passed). Answers that arrive after the object was released, forgotten
    // or created anew are dropped without calling `done`. One call of a kind at a time: false, and
    // nothing sent, while the previous one has not come back, or without an object.
    // `done` gets the active flag, nullopt when the read failed.
    bool askTarvexy(std::function<void(std::optional<bool>)> done);
    bool isAskingTarvexy() const { return m_askingTarvexy; }
    // The poll of poll(): its values go into `*station` when the answers arrive; `done` gets
    // whether every call and value succeeded. `station` must outlive this object.
    bool startPoll(fd::FlightData* station, std::function<void(bool ok)> done);
    bool isPolling() const { return m_pollPending; }
    // Creation by CreateInstance without waiting; `done` gets whether an object was made (with
    // lastError() saying why not). An object held already is released first, without waiting.
    bool startCreate(const QDBusConnection& bus, std::function<void(bool ok)> done,
                     const QString& progId = automation::serviceName());
    bool isCreating() const { return m_createPending; }
    // The D-Bus error name of the last failed call ("org.freedesktop.DBus.Error.NoReply", ...),
    // empty after a success or for a failure that is not the bus's.
    QString lastErrorName() const { return m_lastErrorName; }
    // The unique bus name of the server that made the object; empty without one.
    QString server() const { return m_server; }

    QString lastError() const { return m_lastError; }

private:
    QDBusMessage objectCall(const QString& interface, const QString& member,
                            const QVariantList& args = {}) const;
    QDBusMessage getCall(std::string_view name) const;
    bool take(const fd::FieldDescriptor& field, const QDBusMessage& reply, fd::FlightData& station);
    // storeValue, with the field named in lastError when the value does not fit.
    bool store(const fd::FieldDescriptor& field, const QVariant& value, fd::FlightData& station);
    // True with an object; otherwise false with "No object" in lastError.
    bool haveObject();
    bool takeAll(const QDBusMessage& reply, fd::FlightData& station);
    bool readEachProperty(fd::FlightData& station);

    // Watches one pending call and runs `then` with it unless the object changed meanwhile.
    void whenAnswered(const QDBusPendingCall& call, std::function<void(const QDBusPendingCall&)> then);
    bool takePoll(const QDBusPendingCall& fill, const QDBusPendingCall& all, fd::FlightData& station);
    enum class AllAnswer {
        Taken,     // the values are in; `ok` tells whether each of them was
        NoGetAll,  // the server refuses GetAll: readsAllAtOnce() is false from now on
        Failed,    // lastError says why
    };
    // The judgement of a GetAll answer both polls share; each goes on in its own way from it.
    AllAnswer takeAllAnswer(const QDBusPendingCall& all, fd::FlightData& station, bool& ok);
    bool takeEachProperty(const std::vector<QDBusPendingCall>& reads, fd::FlightData& station);
    void failed(const QDBusError& error);
    // A new generation: whatever is still on its way belongs to an object that is no more.
    void newGeneration();

    int m_timeout;
    QDBusConnection m_bus{QStringLiteral("flightdata-client-unconnected")};
    QString m_server;  // the unique name that answered CreateInstance
    QString m_path;
    QString m_lastError;
    bool m_readAll = true;
    QString m_lastErrorName;
    unsigned m_generation = 0;
    bool m_askingTarvexy = false;
    bool m_pollPending = false;
    bool m_createPending = false;
    // Parent of the watchers of pending calls, which go with it.
    std::unique_ptr<QObject> m_calls = std::make_unique<QObject>();
};

}  // namespace client
