// The one parser for decimal numbers typed by a person: rates, durations, speeds, versions.
#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

namespace common {

// The whole of `text` as a finite decimal number of type T (an optional "-", digits, a point, an
// exponent): no "+", no spaces, no trailing text, no infinity or NaN. Nullopt otherwise.
template <std::floating_point T>
std::optional<T> parseDecimalNumber(std::string_view text)
{
    T value{};
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || p != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace common
