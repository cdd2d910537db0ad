#include "platform/x11_display.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string_view>

namespace platform {

bool x11DisplayOpens(const std::string& display)
{
    Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!d)
        return false;
    XCloseDisplay(d);
    return true;
}

std::string windowDisplayProblem()
{
    const auto variable = [](const char* name) -> std::string_view {
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    const std::string_view platformName = variable("QT_QPA_PLATFORM");
    if ((!platformName.empty() && !platformName.starts_with("xcb")) || !variable("WAYLAND_DISPLAY").empty())
        return {};
    const std::string display(variable("DISPLAY"));
    if (display.empty())
        return "no display available";
    if (!x11DisplayOpens(display))
        return "cannot open the display \"" + display + "\"";
    return {};
}

}  // namespace platform
