// A file that takes whole frames: each write replaces the bytes at offset 0 in one call, and the
// file never shrinks. That call is not atomic for readers: the kernel copies the bytes into the
// file's pages while a reader that maps the file (or reads it) goes on, so a read during a write
// can get part of the new frame and the rest of the previous one, as a reader of the simulator's
// own mapping can catch it mid-frame. A read that starts after a write has returned and ends
// before the next begins gets that frame whole.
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
