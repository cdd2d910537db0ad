// The address and port boxes as the connection reads them.
#pragma once

#include "flightdata/numbers.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace station {

// --reconnect's longest period: a day.
inline constexpr int kMaxReconnectSeconds = 86400;

// Leading and trailing blanks removed.
inline std::string_view trimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The port box: blanks removed, the whole text a number, rounded to a 32-bit integer (halves to
// even). Nothing when it does not convert or names no port (outside 0 to 65535); the socket then
// keeps its port.
inline std::optional<std::uint16_t> portFromWholeNumber(std::string_view text)
{
    text = trimBlanks(text);
    if (text.empty() || fd::leadingNumber(text).size() != text.size())
        return std::nullopt;
    const std::optional<std::int32_t> value = fd::textToLong(text);
    if (!value || *value < 0 || *value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

}  // namespace station
