#include "platform/x11_display.h"

#include <X11/Xlib.h>

namespace platform {

bool x11DisplayOpens(const std::string& display)
{
    Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!d)
        return false;
    XCloseDisplay(d);
    return true;
}

}  // namespace platform
