// Bytes shown to a person on a terminal or in a listing, and text written into JSON: one escaped
// form of each for every program.
#pragma once

#include <cstddef>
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

// What the bytes of a text written into JSON are.
enum class TextBytes {
    Latin1,  // 8-bit text as the configuration and the boards have it: each byte from 0x80 up is one letter
    Utf8,    // already UTF-8: its multi-byte characters stay
};
// How control characters are written: the device log's lines and the station's listings have each
// kept their own form since they first appeared, and readers compare them byte for byte.
enum class JsonControls {
    Hex,    // every control and DEL as \u00hh, lower-case hex (the device log)
    Named,  // \b \f \n \r \t by letter, any other control as \u00HH, DEL as it is (grid dumps, reports)
};

// `text` as a JSON string literal, quotes included, appended to `out`: backslash and double quote
// get a backslash, controls as `controls` says, Latin-1 letters become UTF-8.
void appendJsonString(std::string& out, std::string_view text, TextBytes bytes, JsonControls controls);
std::string jsonString(std::string_view text, TextBytes bytes, JsonControls controls);

// The same text but for the case of ASCII letters; every other byte must be the same.
constexpr bool sameIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i]))
            return false;
    }
    return true;
}

}  // namespace common
