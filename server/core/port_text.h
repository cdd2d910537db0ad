// The port box's text: its leading decimal number as a 32-bit integer, 0 when it does not begin
// with one ("1001abc" is 1001, "abc" is 0). Only 0 to 65535 name a port.
#pragma once

#include "flightdata/numbers.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace server {

inline std::optional<std::uint16_t> portFromText(std::string_view text)
{
    const std::optional<std::int32_t> value = fd::textToLong(text);
    if (!value || *value < 0 || *value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

}  // namespace server
