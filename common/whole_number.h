// The one parser for whole numbers typed by a person or read from a file: options, indexes, ports.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

namespace common {

// The whole of `text` as a decimal number of type T: an optional "-" for signed types, then digits,
// nothing else (no "+", no spaces, no trailing text). Nullopt when empty, malformed or out of T's range.
template <std::integral T>
std::optional<T> parseWholeNumber(std::string_view text)
{
    T value{};
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || ec != std::errc{} || p != end) return std::nullopt;
    return value;
}

}  // namespace common
