// Whether the X server a window would be shown on answers: Qt's X platform ends the process when
// it cannot connect, so a program that can run without windows asks first.
#pragma once

#include <string>

namespace platform {

// Opens and closes a connection to `display` (empty: the one $DISPLAY names). False when no
// connection opens.
bool x11DisplayOpens(const std::string& display = {});

// Empty when windows can be shown, else why not ("no display available", "cannot open the display
// ..."). A platform chosen by name in QT_QPA_PLATFORM (other than xcb) or a Wayland session is
// taken as it is; an X display is asked first.
std::string windowDisplayProblem();

}  // namespace platform
