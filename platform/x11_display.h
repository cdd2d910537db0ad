// Whether the X server a window would be shown on answers: Qt's X platform ends the process when
// it cannot connect, so a program that can run without windows asks first.
#pragma once

#include <string>

namespace platform {

// Opens and closes a connection to `display` (empty: the one $DISPLAY names). False when no
// connection opens.
bool x11DisplayOpens(const std::string& display = {});

}  // namespace platform
