// Key presses for the simulator's keyboard input, addressed by the scan codes its key files use:
// a code below 0x80 is a base key, a code from 0x80 up the extended (E0-prefixed) key of the same
// low seven bits. Backends: the X server's test extension, and one that discards every key (the
// tests' recording one is in testing/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

// Accepts every event and sends it nowhere: for a station that has no display to type into.
class DiscardingKeyInjector : public KeyInjector {
public:
    int inject(const KeyEvent*, std::size_t count) override { return static_cast<int>(count); }
};

// The X keycode of a scan code (evdev code + 8); empty for a code with no key.
std::optional<unsigned> x11KeycodeForScanCode(std::uint8_t scanCode);

// XTest on the display named by `display` (or $DISPLAY when empty). Without a display, or
// without the extension, returns an injector that accepts nothing and `problem` says why.
std::unique_ptr<KeyInjector> createX11KeyInjector(const std::string& display, std::string& problem);

}  // namespace platform
