#include "numbers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace fd {

namespace {

std::size_t copyLiteral(std::string_view s, char* buf)
{
    std::memcpy(buf, s.data(), s.size());
    return s.size();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Parses a number text of the leadingNumber grammar; from_chars takes no "+" sign.
template <typename T>
std::from_chars_result parse(std::string_view number, T& out)
{
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    return std::from_chars(number.data(), number.data() + number.size(), out,
                           std::chars_format::general);
}

bool hasNegativeExponent(std::string_view number)
{
    const auto e = number.find_first_of("Ee");
    return e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
}

// The number as a double; a magnitude below what a double holds gives 0, one above it nullopt.
std::optional<double> numberValue(std::string_view text)
{
    const std::string_view number = leadingNumber(text);
    if (number.empty()) return 0.0;
    double d = 0;
    const auto r = parse(number, d);
    if (r.ec == std::errc::result_out_of_range) {
        if (hasNegativeExponent(number)) return number.front() == '-' ? -0.0 : 0.0;
        return std::nullopt;
    }
    if (r.ec != std::errc{}) return 0.0;
    return d;
}

}  // namespace

std::size_t formatSingle(float value, char* buf)
{
    if (std::isnan(value)) return copyLiteral("0", buf);
    if (std::isinf(value)) return copyLiteral(value > 0 ? "3.402823E+38" : "-3.402823E+38", buf);
    if (value == 0.0f) return copyLiteral("0", buf);
    const auto r = std::to_chars(buf, buf + kNumberBufferSize, value, std::chars_format::general, 7);
    for (char* p = buf; p != r.ptr; ++p)
        if (*p == 'e') *p = 'E';
    return static_cast<std::size_t>(r.ptr - buf);
}

std::size_t formatLong(std::int32_t value, char* buf)
{
    const auto r = std::to_chars(buf, buf + kNumberBufferSize, value);
    return static_cast<std::size_t>(r.ptr - buf);
}

std::string_view leadingNumber(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t intStart = i;
    while (i < n && isDigit(text[i])) ++i;
    std::size_t digits = i - intStart;
    if (i < n && text[i] == '.') {
        std::size_t j = i + 1;
        while (j < n && isDigit(text[j])) ++j;
        const std::size_t fraction = j - (i + 1);
        if (fraction > 0 || digits > 0) {
            digits += fraction;
            i = j;
        }
    }
    if (digits == 0) return {};
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        std::size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        const std::size_t expStart = j;
        while (j < n && isDigit(text[j])) ++j;
        if (j > expStart) i = j;
    }
    return text.substr(0, i);
}

std::optional<float> textToSingle(std::string_view text)
{
    const std::string_view number = leadingNumber(text);
    if (number.empty()) return 0.0f;
    float f = 0;
    const auto r = parse(number, f);
    if (r.ec == std::errc{}) return f;
    // Out of float range: tiny magnitudes become zero, huge ones do not fit.
    const auto d = numberValue(number);
    if (!d) return std::nullopt;
    if (std::fabs(*d) < 1.0) return std::signbit(*d) ? -0.0f : 0.0f;
    return std::nullopt;
}

std::optional<std::int32_t> textToLong(std::string_view text)
{
    const auto d = numberValue(text);
    if (!d) return std::nullopt;
    const double r = roundHalfEven(*d);
    if (r < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        r > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return static_cast<std::int32_t>(r);
}

double roundHalfEven(double value)
{
    if (!std::isfinite(value)) return value;
    const double down = std::floor(value);
    const double diff = value - down;
    if (diff < 0.5) return down;
    if (diff > 0.5) return down + 1.0;
    return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}

}  // namespace fd
