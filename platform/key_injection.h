// Key presses for the simulator's keyboard input, addressed by the scan codes its key files use:
// a code below 0x80 is a base key, a code from 0x80 up the extended (E0-prefixed) key of the same
// low seven bits. Backends: the X server's test extension, and a recording one for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct KeyEvent {
    std::uint8_t scanCode;
    bool release;
    bool operator==(const KeyEvent&) const = default;
};

class KeyInjector {
public:
    virtual ~KeyInjector() = default;
    // Hands the events to the system in one call, in order; returns how many it accepted.
    virtual int inject(const KeyEvent* events, std::size_t count) = 0;
};

// Keeps every call; accepts every event it is given unless told to refuse.
class RecordingKeyInjector : public KeyInjector {
public:
    int inject(const KeyEvent* events, std::size_t count) override
    {
        calls.emplace_back(events, events + count);
        return refuse ? 0 : static_cast<int>(count);
    }
    std::vector<std::vector<KeyEvent>> calls;
    bool refuse = false;
};

// The X keycode of a scan code (evdev code + 8); empty for a code with no key.
std::optional<unsigned> x11KeycodeForScanCode(std::uint8_t scanCode);

// XTest on the display named by `display` (or $DISPLAY when empty). Without a display, or
// without the extension, returns an injector that accepts nothing and `problem` says why.
std::unique_ptr<KeyInjector> createX11KeyInjector(const std::string& display, std::string& problem);

}  // namespace platform
