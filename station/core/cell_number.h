// Numbers read out of configuration cells. Cells are taken verbatim from Mondrel.cfg, blanks
// included, so the readers say exactly what they accept; none of them allocates.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace station {

// The decimal number a cell starts with, blanks (spaces, tabs) before it skipped: " 12abc" is 12.
// A cell that does not start with a number reads as 0. Nullopt only when the number is too large
// for a Double.
std::optional<double> leadingCellNumber(std::string_view cell);

// The whole cell as one decimal number, blanks around it allowed (" 2 " is 2). Nullopt when the
// cell is empty, holds anything but the number, or the number is too large for a Double.
std::optional<double> wholeCellNumber(std::string_view cell);

// The nearest whole number (halves to the even neighbour) when it fits the type, else nullopt.
std::optional<std::int16_t> toInteger16(double value);
std::optional<std::int32_t> toInteger32(double value);

}  // namespace station
