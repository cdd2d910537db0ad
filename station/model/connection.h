// The station's connection to the data server: the TCP socket sktMondrel as the event-driven socket
// control, the automation object moFlightData, the choice between them (optConnectType_Click) and
// the socket's data-arrival event.
#pragma once

#include "station_model.h"

#include "client/flight_data_object.h"
#include "station/core/connection_cause.h"
#include "station/core/reception.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QTcpSocket>

#include <functional>
#include <memory>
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
    // Quietly: a socket that closes on its way out reports nothing to an owner half gone.
    ~StationSocket() override { m_socket.disconnect(this); }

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
    // The connection failed or the peer closed it: the socket's error and the system's words.
    void failed(QAbstractSocket::SocketError error, const QString& text);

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

    // What the station now knows about why it has data or not; a line goes to the status line and
    // stderr when the cause changes.
    void diagnose(const Diagnosis& now);
    // The answer of a call on the object told something: a timeout is a server that stopped
    // answering; a success with the simulator's state is data or an inactive simulator.
    void diagnoseObjectCall(bool ok, std::optional<bool> simulatorActive = std::nullopt);
    const CauseReport& causes() const { return m_causes; }
    // DCOM without an object because the server did not answer in time (stopped, say): ask again,
    // so a server that goes on is used again. Nothing while a creation is on its way.
    void askAgainForAnObject();

private:
    void sktMondrel_DataArrival();
    void followOwner(const QString& oldOwner, const QString& newOwner);
    void objectNotMade();
    // CreateInstance on the bus, answered later; the activity check runs when the object is there.
    void createObject();
    std::string tcpPlace() const;

    StationModel& m_model;
    std::optional<QDBusConnection> m_bus;  // the session bus is joined at the first DCOM selection
    StationSocket m_socket;
    client::FlightDataObject m_object;
    Reception m_reception;
    std::function<void()> m_activityCheck;
    bool m_inArrival = false;
    CauseReport m_causes;
    // Follows who owns the service name, so a server that ends is noticed at once and one that
    // comes back is used again; made with the bus.
    std::unique_ptr<QDBusServiceWatcher> m_owner;
    int m_callTimeoutMs;
    bool m_pinging = false;
};

}  // namespace station
