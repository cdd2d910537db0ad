#include "number_text.h"

#include "flightdata/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace station {

namespace {

// std::to_chars in general form writes "1e+20"; the station's texts use "1E+20" with at least
// two exponent digits, as the wire format does.
std::string generalText(double value, int digits)
{
    if (std::isnan(value))
        return "0";
    if (value == 0)
        return "0";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
    if (ec != std::errc())
        return "0";
    std::string out(buf, end);
    if (auto e = out.find('e'); e != std::string::npos) {
        out[e] = 'E';
    }
    return out;
}

}  // namespace

std::string singleText(float value)
{
    char buf[fd::kNumberBufferSize];
    return std::string(buf, fd::formatSingle(value, buf));
}

std::string doubleText(double value)
{
    if (std::isinf(value))
        return value > 0 ? "1.79769313486232E+308" : "-1.79769313486232E+308";
    return generalText(value, 15);
}

std::string integerText(std::int64_t value)
{
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return std::string(buf, end);
}

namespace {

// Room for the fixed text of any Double (the smallest subnormal has 751 significant decimals, but
// its shortest form needs 327 characters) and one more digit from a carry.
constexpr std::size_t kFixedSize = 400;

// A number's shortest fixed text rounded to `places` decimals, halves to even, kept in a buffer:
// the exact text when it has no more decimals than that.
struct RoundedFixed {
    char text[kFixedSize + 2];
    std::size_t size = 0;
    std::string_view view() const { return {text, size}; }
};

// Rounds the decimal text of a number to `places` decimals, halves to even, into `out` (written
// in place: the buffer is large, and a poll rounds some forty numbers).
void roundText(std::string_view text, int places, RoundedFixed& out)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const std::size_t dot = text.find('.');
    const std::string_view digits = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    char* o = out.text;
    if (negative)
        *o++ = '-';
    if (static_cast<int>(fraction.size()) <= places) {
        o = std::copy(text.begin(), text.end(), o);
        out.size = static_cast<std::size_t>(o - out.text);
        return;
    }
    const std::string_view rest = fraction.substr(static_cast<std::size_t>(places));
    int cmp = 0;  // the dropped part against one half
    if (rest.front() > '5')
        cmp = 1;
    else if (rest.front() < '5')
        cmp = -1;
    else
        cmp = rest.find_first_not_of('0', 1) == std::string_view::npos ? 0 : 1;
    // The kept digits, with room in front for a carry out of the first one.
    char kept[kFixedSize + 1];
    kept[0] = '0';
    char* k = std::copy(digits.begin(), digits.end(), kept + 1);
    k = std::copy_n(fraction.begin(), places, k);
    const char last = k > kept + 1 ? *(k - 1) : '0';
    if (cmp > 0 || (cmp == 0 && (last - '0') % 2 == 1)) {
        char* i = k - 1;
        while (*i == '9') {
            *i = '0';
            --i;
        }
        ++*i;  // stops at kept[0] at the latest
    }
    const char* first = kept[0] == '0' ? kept + 1 : kept;
    const char* point = k - places;
    o = std::copy(first, point, o);
    if (places > 0) {
        *o++ = '.';
        o = std::copy(point, static_cast<const char*>(k), o);
    }
    out.size = static_cast<std::size_t>(o - out.text);
}

double readNumber(std::string_view text)
{
    double result = 0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result == 0 ? 0.0 : result;  // never -0
}

bool roundable(bool finite, int places)
{
    return finite && places >= 0 && places <= 15;
}

// Decides on the shortest decimal text that reads back as `value` in its own type (what a user
// sees), not on the binary expansion: then 28.645 is a half as a Single and as a Double.
// False when the value cannot be rounded (not finite, or places outside 0 to 15).
template <typename T>
bool roundedFixed(T value, int places, RoundedFixed& out)
{
    if (!roundable(std::isfinite(value), places))
        return false;
    char buf[kFixedSize];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc())
        return false;
    roundText(std::string_view(buf, static_cast<std::size_t>(end - buf)), places, out);
    return true;
}

template <typename T>
double roundValue(T value, int places)
{
    RoundedFixed fixed;
    return roundedFixed(value, places, fixed) ? readNumber(fixed.view()) : static_cast<double>(value);
}

// doubleText of the number a rounded text reads as, taken from the text itself where that gives
// the same characters: a decimal of at most 15 significant digits comes back from a Double as it
// went in, so only its trailing zeros go, and general form keeps it in plain notation while its
// first digit sits from 10^-4 to 10^14.
NumberText plainRoundedText(std::string_view fixed)
{
    NumberText out;
    std::string_view body = fixed;
    const bool negative = !body.empty() && body.front() == '-';
    if (negative)
        body.remove_prefix(1);
    const std::size_t dot = body.find('.');
    if (dot != std::string_view::npos) {
        const std::size_t lastKept = body.find_last_not_of('0');
        body = body.substr(0, lastKept == dot ? dot : lastKept + 1);
    }
    const std::size_t firstDigit = body.find_first_not_of("0.");
    const std::size_t point = std::min(body.find('.'), body.size());
    std::size_t lastDigit = body.find_last_not_of("0.");
    if (firstDigit == std::string_view::npos) {
        out.data[0] = '0';
        out.size = 1;
        return out;
    }
    // Digits from the first significant one to the last, the point not counted.
    const std::size_t span = lastDigit - firstDigit + 1 - (firstDigit < point && point < lastDigit ? 1 : 0);
    const long exponent = firstDigit < point ? static_cast<long>(point - firstDigit) - 1
                                             : -static_cast<long>(firstDigit - point);
    if (span > 15 || exponent < -4 || exponent >= 15 || body.size() + 1 > sizeof out.data) {
        const std::string text = doubleText(readNumber(fixed));
        out.size = std::min(text.size(), sizeof out.data);
        std::copy_n(text.data(), out.size, out.data);
        return out;
    }
    char* o = out.data;
    if (negative)
        *o++ = '-';
    o = std::copy(body.begin(), body.end(), o);
    out.size = static_cast<std::size_t>(o - out.data);
    return out;
}

template <typename T>
NumberText roundedTextOf(T value, int places)
{
    if (RoundedFixed fixed; roundedFixed(value, places, fixed))
        return plainRoundedText(fixed.view());
    NumberText out;
    const std::string text = doubleText(static_cast<double>(value));
    out.size = std::min(text.size(), sizeof out.data);
    std::copy_n(text.data(), out.size, out.data);
    return out;
}

}  // namespace

double roundDecimalsHalfEven(double value, int places)
{
    return roundValue(value, places);
}

double roundDecimalsHalfEven(float value, int places)
{
    return roundValue(value, places);
}

NumberText roundedText(double value, int places)
{
    return roundedTextOf(value, places);
}

NumberText roundedText(float value, int places)
{
    return roundedTextOf(value, places);
}

}  // namespace station
