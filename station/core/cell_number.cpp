#include "cell_number.h"

#include "flightdata/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace station {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view skipLeadingBlanks(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return text.substr(i);
}

std::string_view trimBlanks(std::string_view text)
{
    text = skipLeadingBlanks(text);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// `number` is a whole text of fd::leadingNumber's grammar (not empty).
std::optional<double> numberValue(std::string_view number)
{
    if (number.front() == '+')
        number.remove_prefix(1);  // from_chars takes no "+"
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                           std::chars_format::general);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // Too small reads as 0; too large has no Double.
        const auto e = number.find_first_of("Ee");
        if (e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-')
            return 0.0;
        return std::nullopt;
    }
    if (ec != std::errc{})
        return 0.0;
    return value;
}

template <typename T>
std::optional<T> toInteger(double value)
{
    constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<T>::max());
    if (value >= low && value <= high && value == static_cast<double>(static_cast<T>(value)))
        return static_cast<T>(value);  // already whole
    if (!std::isfinite(value))
        return std::nullopt;
    const double r = fd::roundHalfEven(value);
    if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
        r > static_cast<double>(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(r);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The plain whole numbers the tables mostly hold ("12", "-2147483648"): an optional sign and up
// to 15 digits, exact in a Double, read without the general scan. `end` is where they stop.
std::optional<double> plainWhole(std::string_view text, std::size_t& end)
{
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative || (i < text.size() && text[i] == '+'))
        ++i;
    const std::size_t first = i;
    std::int64_t whole = 0;
    for (; i < text.size() && isDigit(text[i]) && i - first < 15; ++i)
        whole = whole * 10 + (text[i] - '0');
    if (i == first)
        return std::nullopt;
    // More digits, a fraction or an exponent: the general reading decides.
    if (i < text.size() && (isDigit(text[i]) || text[i] == '.' || text[i] == 'e' || text[i] == 'E'))
        return std::nullopt;
    end = i;
    return negative ? -static_cast<double>(whole) : static_cast<double>(whole);
}

}  // namespace

std::optional<double> leadingCellNumber(std::string_view cell)
{
    const std::string_view text = skipLeadingBlanks(cell);
    std::size_t end = 0;
    if (const std::optional<double> whole = plainWhole(text, end))
        return whole;
    const std::string_view number = fd::leadingNumber(text);
    if (number.empty())
        return 0.0;
    return numberValue(number);
}

std::optional<double> wholeCellNumber(std::string_view cell)
{
    const std::string_view text = trimBlanks(cell);
    std::size_t end = 0;
    if (const std::optional<double> whole = plainWhole(text, end))
        return end == text.size() ? whole : std::nullopt;
    const std::string_view number = fd::leadingNumber(text);
    if (number.empty() || number.size() != text.size())
        return std::nullopt;
    return numberValue(number);
}

std::optional<std::int16_t> toInteger16(double value) { return toInteger<std::int16_t>(value); }
std::optional<std::int32_t> toInteger32(double value) { return toInteger<std::int32_t>(value); }

}  // namespace station
