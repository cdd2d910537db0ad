#include "key_injection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <array>

namespace platform {

namespace {

struct Extended {
    std::uint8_t scanCode;
    unsigned evdev;
};

// The extended keys a simulator's key file can name, by their E0 scan code.
constexpr std::array<Extended, 16> kExtendedKeys{{
    {0x9C, 96},   // keypad Enter
    {0x9D, 97},   // right Control
    {0xB5, 98},   // keypad /
    {0xB8, 100},  // right Alt
    {0xC7, 102},  // Home
    {0xC8, 103},  // Up
    {0xC9, 104},  // Page Up
    {0xCB, 105},  // Left
    {0xCD, 106},  // Right
    {0xCF, 107},  // End
    {0xD0, 108},  // Down
    {0xD1, 109},  // Page Down
    {0xD2, 110},  // Insert
    {0xD3, 111},  // Delete
    {0xDB, 125},  // left logo key
    {0xDC, 126},  // right logo key
}};

constexpr unsigned kEvdevToX11 = 8;

class NoKeys : public KeyInjector {
public:
    int inject(const KeyEvent*, std::size_t) override { return 0; }
};

class XTestKeys : public KeyInjector {
public:
    explicit XTestKeys(Display* d) : m_display(d) {}
    ~XTestKeys() override { XCloseDisplay(m_display); }

    int inject(const KeyEvent* events, std::size_t count) override
    {
        int accepted = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const auto keycode = x11KeycodeForScanCode(events[i].scanCode);
            if (!keycode)
                continue;
            if (XTestFakeKeyEvent(m_display, *keycode, events[i].release ? False : True, CurrentTime))
                ++accepted;
        }
        XFlush(m_display);
        return accepted;
    }

private:
    Display* m_display;
};

}  // namespace

std::optional<unsigned> x11KeycodeForScanCode(std::uint8_t scanCode)
{
    if (scanCode == 0)
        return std::nullopt;
    if (scanCode < 0x80)
        return scanCode + kEvdevToX11;
    for (const Extended& e : kExtendedKeys)
        if (e.scanCode == scanCode)
            return e.evdev + kEvdevToX11;
    return std::nullopt;
}

std::unique_ptr<KeyInjector> createX11KeyInjector(const std::string& display, std::string& problem)
{
    Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!d) {
        problem = "no X display";
        return std::make_unique<NoKeys>();
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
        XCloseDisplay(d);
        problem = "the X server has no XTEST extension";
        return std::make_unique<NoKeys>();
    }
    problem.clear();
    return std::make_unique<XTestKeys>(d);
}

}  // namespace platform
