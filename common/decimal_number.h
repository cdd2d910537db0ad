// The one parser for decimal numbers typed by a person (rates, durations, speeds, versions), and
// the fixed-point form the programs print (log times, elapsed seconds).
#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
#include <optional>
#include <string>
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

// `value` with `places` decimals (0 to 9) and a point whatever the locale (the printf family
// follows LC_NUMERIC, which the Qt programs take from the environment); a value that is no finite
// number is written as 0.
inline void appendFixed(std::string& out, double value, int places)
{
    // The largest double has 309 digits before the point.
    char buf[330];
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, std::isfinite(value) ? value : 0.0, std::chars_format::fixed, places);
    out.append(buf, ec == std::errc{} ? end : buf);
}

}  // namespace common
