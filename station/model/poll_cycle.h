// The station's two timers: the activity check (tmrTarvex, once a second until the server reports
// the simulator active) and the poll (tmrBrisko: the flight data over DCOM or a "Y" over TCP/IP,
// then the output steps in their order); the "Update Lights/Gauges - Not Screen" box and the
// optional reconnect of a headless station. The polling slider is the model's setPollInterval.
#pragma once

#include "connection.h"
#include "station_model.h"

#include "station/core/connection_values.h"

#include <QObject>
#include <QTimer>

namespace station {

class PollCycle : public QObject {
    Q_OBJECT
public:
    PollCycle(StationModel& model, StationConnection& connection, QObject* parent = nullptr);

    void tmrTarvex_Timer();
    void tmrBrisko_Timer();
    void PollFlightData();
    bool isPolling() const { return m_polling; }

    // chkBrisko(0) clicked: the screen-update flag follows the box; the message line is cleared.
    void chkNoScreenUpdate_Click(bool checked);

    // While TCP/IP is selected and the socket is not connected, select TCP/IP again every
    // `seconds` (closing the socket first when the peer closed it or it failed). 0: never.
    void setReconnect(int seconds);
    int reconnectSeconds() const { return m_reconnect.isActive() ? m_reconnect.interval() / 1000 : 0; }

private:
    void reconnectTick();
    // The activity check's last steps: the status panel and the activity timer follow the flag.
    void showActivity();

    StationModel& m_model;
    StationConnection& m_connection;
    QTimer m_reconnect;
    bool m_polling = false;
};

}  // namespace station
