// The server window: shows the server model and forwards the user's actions to it. Positions are
// the design's twips converted at the screen's DPI.
#pragma once

#include "common/window_places.h"

#include "server/core/server_state.h"
#include "server/window/frm_f4dat_layout.h"

#include <QWidget>

#include <array>

namespace server {

class ServerModel;

class frmF4Dat : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 9660;   // outer width
    static constexpr int kDesignHeight = 3660;  // outer height, as start-up sets it
    static constexpr int kTop = 500;
    static constexpr int kRightGap = 100;
    static_assert(kTop == common::kServerWindowTopTwips && kDesignHeight == common::kServerWindowHeightTwips);
    // Title bar and borders of the design's window, taken off the outer size to get the client area.
    static constexpr int kNonClientWidth = 60;
    static constexpr int kNonClientHeight = 435;
    static constexpr int kTcpFrameHeight = 1965;  // the TCP/IP frame once the debug list is hidden

    explicit frmF4Dat(ServerModel& model, QWidget* parent = nullptr);

    // Twips to pixels at this window's DPI.
    int px(int twips) const;
    // Puts the window at the right edge of its screen, 500 twips from the top; below the
    // station's window instead when the station already runs, so neither covers the other.
    void placeOnScreen(bool belowStation = false);
    // The broker connection's state, under the memory model frame; shown once there is one.
    void showMqttStatus(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showStatus(bool active);
    // One control of the layout table, of its row's kind, caption and alignment.
    static QWidget* create(const F4DatControlSpec& spec, QWidget* parent);
    void place(QWidget* w, int l, int t, int width, int height);
    template <class T> T* control(F4DatRole role) const
    {
        return static_cast<T*>(m_controls[static_cast<std::size_t>(role)]);
    }

    ServerModel& m_model;
    std::array<QWidget*, kF4DatRoleCount> m_controls{};  // by role, as kF4DatControls made them
    QWidget* m_mqttStatus = nullptr;
};

}  // namespace server
