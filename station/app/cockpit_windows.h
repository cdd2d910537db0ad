// The station's windows on the screen: frmMondrel below tarvex's window when that one is up, the
// virtual device panel beside it, and the picture of both that --screenshot saves.
#pragma once

#include "station/window/device_panel.h"
#include "station/window/frm_mondrel.h"

#include <QPixmap>

#include <memory>

namespace station {

// The window over `model`; start-up places it.
std::unique_ptr<FrmMondrel> makeStationWindow(StationModel& model);

// The panel of `boards`, shown on the left of the shown `window`, as large as its boards need
// within the room the window's own placement leaves.
std::unique_ptr<DevicePanel> showPanelBeside(FrmMondrel& window, devices::VirtualBackend& boards);

// The panel on the left and the window on the right, as the program places them on the screen.
// Under X the picture is taken from the screen, from the panel's left edge to the screen's right
// one, so it also shows tarvex's window above the station's.
QPixmap cockpitPicture(QWidget* window, QWidget* panel);

}  // namespace station
