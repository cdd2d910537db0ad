#include "poll_cycle.h"

#include "station/core/connection_texts.h"

#include "flightdata/reply.h"

#include <algorithm>

namespace station {

PollCycle::PollCycle(StationModel& model, StationConnection& connection, QObject* parent)
    : QObject(parent), m_model(model), m_connection(connection)
{
    connect(&m_model.activityTimer(), &QTimer::timeout, this, &PollCycle::tmrTarvex_Timer);
    connect(&m_model.pollTimer(), &QTimer::timeout, this, &PollCycle::tmrBrisko_Timer);
    connect(&m_reconnect, &QTimer::timeout, this, &PollCycle::reconnectTick);
}

void PollCycle::tmrTarvex_Timer()
{
    StationState& s = m_model.state();
    if (s.window.connectType == ConnectType::Dcom) {
        // The answer comes when it comes: a stopped server must not stop the window. A missing
        // object, a failed read or an answer still on its way leaves the flag as it was.
        m_connection.askAgainForAnObject();
        m_connection.object().askTarvexy([this](std::optional<bool> active) {
            if (m_model.isEnding())
                return;
            if (active)
                m_model.state().flags.simulatorActive = *active;
            m_connection.diagnoseObjectCall(active.has_value(), active);
            showActivity();
        });
    } else {
        StationSocket& socket = m_connection.socket();
        const bool connected = socket.state() == kSocketConnected;
        s.window.tcpCaptionBold = connected;
        if (connected && !s.flags.simulatorActive) {
            s.flags.activityReplyPending = true;
            socket.send(std::string_view(&fd::kActivityQuery, 1));
            if (s.flags.screenUpdate)
                s.window.message = kMessageFalconCheck;
        }
    }
    showActivity();
}

void PollCycle::showActivity()
{
    StationState& s = m_model.state();
    s.window.statusText = s.flags.simulatorActive ? kStatusActive : kStatusInactive;
    if (s.flags.simulatorActive)
        m_model.activityTimer().stop();
    else
        m_model.activityTimer().start();
    m_model.notifyWindowChanged();
}

void PollCycle::tmrBrisko_Timer()
{
    const StationState& s = m_model.state();
    if (s.window.checked(CheckBox::AllLampsOn))
        return;
    // A tick that comes inside one of the poll's own yields waits for the next one.
    if (s.flags.simulatorActive && !m_polling)
        PollFlightData();
}

void PollCycle::PollFlightData()
{
    if (m_polling)
        return;
    m_polling = true;
    StationState& s = m_model.state();
    if (s.window.connectType == ConnectType::Dcom) {
        // FillFlightData and the read of the 78 values go out together and the values land when
        // the answers arrive, as a TCP reply does; the outputs of this poll work on the record as
        // the previous answers left it. While those are still on their way nothing is sent, so a
        // server that has stopped gets no pile of calls. A value that fails is skipped.
        m_connection.askAgainForAnObject();
        m_connection.object().startPoll(&s.record, [this](bool ok) {
            if (m_model.isEnding())
                return;
            m_connection.diagnoseObjectCall(ok);
            m_model.notifyWindowChanged();
        });
    } else {
        StationSocket& socket = m_connection.socket();
        if (socket.state() == kSocketConnected) {
            socket.send(std::string_view(&fd::kDataRequest, 1));
            if (s.flags.screenUpdate)
                s.window.message = kMessageSending;
        } else {
            s.window.message = kMessageNoConnection;
        }
    }
    s.flags.speedBrakeOpen = s.record.SpeedBrake > 0.0f;
    m_model.notifyWindowChanged();
    m_model.outputSteps().run(s.flags, [this] { m_model.yield(); });
    m_polling = false;
}

void PollCycle::chkNoScreenUpdate_Click(bool checked)
{
    StationState& s = m_model.state();
    s.window.checks[static_cast<std::size_t>(CheckBox::NoScreenUpdate)] = checked;
    s.flags.screenUpdate = !checked;
    s.window.message.clear();
    m_model.notifyWindowChanged();
}

void PollCycle::setReconnect(int seconds)
{
    if (seconds <= 0) {
        m_reconnect.stop();
        return;
    }
    m_reconnect.start(std::min(seconds, kMaxReconnectSeconds) * 1000);
}

void PollCycle::reconnectTick()
{
    if (m_model.state().window.connectType != ConnectType::TcpIp)
        return;
    StationSocket& socket = m_connection.socket();
    const int state = socket.state();
    // Connected, or a connect still under way: nothing to do.
    if (state != kSocketClosed && state != kSocketClosing && state != kSocketError)
        return;
    if (state != kSocketClosed)
        m_connection.CloseSockets();
    m_model.click(Control::OptTcpIp);
}

}  // namespace station
