// The station's side of the automation object: creates one clsFlightData object by its ProgID
// (the bus starts the server when none runs), asks it whether the simulator runs, polls it
// (FillFlightData and the 78 values by name) and releases it.
#pragma once

#include "flightdata/flight_data.h"
#include "contract/automation_contract.h"

#include <QDBusConnection>
#include <QString>
#include <QVariant>

#include <array>
#include <optional>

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
                const QString& progId = QString::fromLatin1(automation::kServiceName.data(),
                                                            qsizetype(automation::kServiceName.size())));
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

    int m_timeout;
    QDBusConnection m_bus{QStringLiteral("flightdata-client-unconnected")};
    QString m_server;  // the unique name that answered CreateInstance
    QString m_path;
    QString m_lastError;
    bool m_readAll = true;
};

}  // namespace client
