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
    // Whole numbers of up to 15 digits, what the tables hold, are exact without the parser.
    {
        const bool negative = number.front() == '-';
        const std::string_view digits = negative ? number.substr(1) : number;
        if (!digits.empty() && digits.size() <= 15) {
            std::int64_t whole = 0;
            std::size_t i = 0;
            for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i)
                whole = whole * 10 + (digits[i] - '0');
            if (i == digits.size())
                return negative ? -static_cast<double>(whole) : static_cast<double>(whole);
        }
    }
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

}  // namespace

std::optional<double> leadingCellNumber(std::string_view cell)
{
    const std::string_view number = fd::leadingNumber(skipLeadingBlanks(cell));
    if (number.empty())
        return 0.0;
    return numberValue(number);
}

std::optional<double> wholeCellNumber(std::string_view cell)
{
    const std::string_view text = trimBlanks(cell);
    const std::string_view number = fd::leadingNumber(text);
    if (number.empty() || number.size() != text.size())
        return std::nullopt;
    return numberValue(number);
}

std::optional<std::int16_t> toInteger16(double value) { return toInteger<std::int16_t>(value); }
std::optional<std::int32_t> toInteger32(double value) { return toInteger<std::int32_t>(value); }

}  // namespace station
