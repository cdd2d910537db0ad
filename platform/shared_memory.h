// Named shared-memory areas: a read-only view for the data server and a writable area for the
// simulator stand-in, each behind a narrow interface (the in-memory fake for tests is in testing/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct AreaError {
    // OutOfDescriptors: the process (or the system) has no descriptor free to open the area now.
    enum class Kind { None, NotFound, BadName, OpenFailed, MapFailed, SizeFailed, OutOfDescriptors };
    Kind kind = Kind::None;
    int code = 0;             // errno where there is one
    std::string description;  // for messages: what failed and why

    explicit operator bool() const { return kind != Kind::None; }
};

// A mapped, read-only view of an existing area. Released (unmapped and closed) on destruction.
class AreaView {
public:
    virtual ~AreaView() = default;
    // The bytes mapped when the view was made.
    virtual std::span<const std::uint8_t> bytes() const = 0;
    // What the area's size is now; another process can shrink an area under a mapping, and reading
    // mapped bytes past the new end faults, so callers check before each copy.
    virtual std::size_t currentSize() const = 0;
    // Copies the area's first out.size() bytes into `out` as they are now, without touching the
    // mapping: an area that shrinks meanwhile gives a short count (0 when it cannot be read),
    // never a fault.
    virtual std::size_t read(std::span<std::uint8_t> out) const = 0;

    // What the area's name stands for now: this area, no area (the creator removed it), or
    // another area (a new one of the same name). One cheap lookup, no descriptor. Unknown where the
    // platform cannot tell from a view: only opening the name afresh shows what it stands for.
    enum class Name { Same, Gone, Other, Unknown };
    virtual Name nameNow() const = 0;
    // The same lookup, with the size of the other area when the name stands for one; where the
    // platform cannot tell the size it says the largest, so the caller just tries the area.
    virtual Name nameAndSize(std::size_t& otherSize) const
    {
        otherSize = static_cast<std::size_t>(-1);
        return nameNow();
    }
};

// Opens existing areas for reading; never creates one.
class AreaSource {
public:
    virtual ~AreaSource() = default;
    // Null with error.kind == NotFound when no such area exists.
    virtual std::unique_ptr<AreaView> open(std::string_view name, AreaError& error) = 0;
};

// A writable area this process created (or took over). Removed on destruction unless kept.
class WritableArea {
public:
    virtual ~WritableArea() = default;
    virtual std::span<std::uint8_t> bytes() = 0;
    virtual void keepOnExit(bool keep) = 0;
};

// Area names are plain words: no "/" and not empty, so a name can never reach another path.
bool isValidAreaName(std::string_view name);

// POSIX shared memory: the area NAME is the object "/NAME" (the file /dev/shm/NAME on Linux).
class PosixAreaSource final : public AreaSource {
public:
    std::unique_ptr<AreaView> open(std::string_view name, AreaError& error) override;
};

// Creates the area with exactly `size` bytes (an existing one is taken over and resized), zero-filled.
std::unique_ptr<WritableArea> createPosixArea(std::string_view name, std::size_t size,
                                              AreaError& error);
// Removes an area by name; true when it existed.
bool removePosixArea(std::string_view name);

}  // namespace platform
