// Number texts as they travel on the wire: "." as the decimal separator whatever the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace fd {

// Large enough for any text formatSingle or formatLong writes.
inline constexpr std::size_t kNumberBufferSize = 24;

// A Single in general notation with at most 7 significant digits: no trailing zeros, no decimal
// point for whole numbers, "0." below 1, exponent form ("1.234568E+07", "1E-05") where plain
// notation would need more digits. -0 is written "0". Values that are not numbers still give a
// number text so a reader keeps its framing: NaN is "0", +/-infinity "+/-3.402823E+38" (the
// largest finite Single in 7 digits). Returns the length written into `buf`.
std::size_t formatSingle(float value, char* buf);
std::size_t formatLong(std::int32_t value, char* buf);

// The longest leading decimal number of `text`: optional sign, digits, an optional "." with more
// digits, an optional exponent ("E" or "e", optional sign, digits). Empty when the text does not
// begin with a number.
std::string_view leadingNumber(std::string_view text);

// The text's number rounded to single precision; 0 when the text does not begin with a number;
// nullopt when the number is too large for a Single (the caller keeps its previous value).
std::optional<float> textToSingle(std::string_view text);
// The text's number rounded to the nearest integer, halves to even; 0 when the text does not begin
// with a number; nullopt when the result does not fit a Long.
std::optional<std::int32_t> textToLong(std::string_view text);

// Round half to even, independent of the floating-point environment.
double roundHalfEven(double value);

}  // namespace fd
