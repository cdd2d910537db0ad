// A file that takes whole frames: each write replaces the bytes at offset 0 in one call, so a reader
// that maps the file sees either the previous frame or the new one there.
#pragma once

#include "shared_memory.h"

#include <cstdint>
#include <span>

namespace platform {

class FrameTarget {
public:
    virtual ~FrameTarget() = default;
    // One write of the whole frame at offset 0; a falsy error on success.
    virtual AreaError write(std::span<const std::uint8_t> frame) = 0;
};

}  // namespace platform
