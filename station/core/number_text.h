// Numbers written as text on the station's grids, labels and displays: shortest form, "." as the
// separator whatever the locale, no trailing zeros, never "-0"; exponent form ("1E+20", "1.5E-07")
// only where plain notation would need more digits than the type carries.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

namespace station {

// A Single with at most 7 significant digits.
std::string singleText(float value);
// A Double with at most 15 significant digits.
std::string doubleText(double value);
std::string integerText(std::int64_t value);

// Rounds to `places` decimals (0 to 15), halves to even. The shortest decimal text of the value in
// its own type decides what a half is, so 28.645 -> 28.64 and 2.675 -> 2.68 although neither is
// exact in binary; 250.5 -> 250. The result is a Double; never -0.
double roundDecimalsHalfEven(double value, int places);
double roundDecimalsHalfEven(float value, int places);

// A number's text in a buffer of its own, so a poll can write it without the heap.
struct NumberText {
    char data[32];
    std::size_t size = 0;
    std::string_view view() const { return {data, size}; }
};
// doubleText(roundDecimalsHalfEven(value, places)), character for character, in one step.
NumberText roundedText(double value, int places);
NumberText roundedText(float value, int places);

}  // namespace station
