// Bytes shown to a person on a terminal or in a listing: one escaped form for every program.
#pragma once

#include <string>
#include <string_view>

namespace common {

enum class HighBytes {
    Escape,  // raw 8-bit data: every byte from 0x80 up becomes \xHH
    Keep,    // text already decoded to UTF-8 for display: its multi-byte characters stay
};

// Printable ASCII stays as it is; backslash and double quote get a backslash; every other byte
// (controls, DEL, and bytes from 0x80 up unless kept) becomes \xHH with two upper-case hex digits.
// The result reads back with C's escape rules, so it can be pasted into a command line.
std::string escapeBytes(std::string_view bytes, HighBytes high = HighBytes::Escape);

}  // namespace common
