// The station's connection to the data server: the TCP socket sktMondrel as the event-driven socket
// control, the automation object moFlightData, the choice between them (optConnectType_Click) and
// the socket's data-arrival event.
#pragma once

#include "station_model.h"

#include "client/flight_data_object.h"
#include "station/core/reception.h"

#include <QDBusConnection>
#include <QObject>
#include <QTcpSocket>

#include <functional>
#include <optional>
#include <string_view>

namespace station {

// QTcpSocket seen as the socket control: its state is the control's small integer (see
// connection_texts.h), only 7 counts as connected, and after the peer closes (8, "Closing") or a
// failure (9, "Error": refused, unresolved, reset) it stays there, refusing a new connect, until it
// is closed.
class StationSocket : public QObject {
    Q_OBJECT
public:
    explicit StationSocket(QObject* parent = nullptr);

    void setRemoteHost(const QString& host) { m_host = host; }
    QString remoteHost() const { return m_host; }
    void setRemotePort(quint16 port) { m_port = port; }
    quint16 remotePort() const { return m_port; }

    // The control's Connect: asynchronous, and refused (false) unless the socket is closed.
    bool connectToServer();
    int state() const;
    // False, nothing sent, unless connected.
    bool send(std::string_view bytes);
    QByteArray readAll() { return m_socket.readAll(); }
    qint64 bytesAvailable() const { return m_socket.bytesAvailable(); }
    // Closing a closed socket is harmless.
    void close();

signals:
    void dataArrival();

private:
    QTcpSocket m_socket;
    QString m_host;
    quint16 m_port = 0;
    int m_stuck = -1;  // 8 or 9 until closed
};

struct ConnectionSettings {
    // The bus that COM activation goes through; none: the session bus.
    std::optional<QDBusConnection> bus;
    // Bounds every call on the object, its creation (which may start the server) included.
    int callTimeoutMs = 5000;
};

class StationConnection : public QObject {
    Q_OBJECT
public:
    StationConnection(StationModel& model, ConnectionSettings settings, QObject* parent = nullptr);
    ~StationConnection() override;

    // Runs whenever an option becomes selected: 0 TCP/IP, 1 DCOM.
    void optConnectType_Click(int index);
    void CloseSockets();
    // moFlightData released; later reads on it fail silently.
    void releaseObject();

    StationSocket& socket() { return m_socket; }
    client::FlightDataObject& object() { return m_object; }  // moFlightData; isCreated() when set
    Reception& reception() { return m_reception; }

    // tmrTarvex_Timer, which the choice runs once at once.
    void setActivityCheck(std::function<void()> check) { m_activityCheck = std::move(check); }

private:
    void sktMondrel_DataArrival();

    StationModel& m_model;
    std::optional<QDBusConnection> m_bus;  // the session bus is joined at the first DCOM selection
    StationSocket m_socket;
    client::FlightDataObject m_object;
    Reception m_reception;
    std::function<void()> m_activityCheck;
    bool m_inArrival = false;
};

}  // namespace station
