#include "number_text.h"

#include "flightdata/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// Rounds the decimal text of a number to `places` decimals, halves to even.
double roundText(std::string_view text, int places)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const auto dot = text.find('.');
    std::string digits(text.substr(0, dot));
    std::string fraction = dot == std::string_view::npos ? std::string() : std::string(text.substr(dot + 1));
    if (static_cast<int>(fraction.size()) <= places) {
        double exact = 0;
        std::from_chars(text.data(), text.data() + text.size(), exact);
        return exact == 0 ? 0.0 : (negative ? -exact : exact);
    }
    const std::string kept = digits + fraction.substr(0, places);
    const std::string_view rest = std::string_view(fraction).substr(places);
    int cmp = 0;  // the dropped part against one half
    if (rest.front() > '5')
        cmp = 1;
    else if (rest.front() < '5')
        cmp = -1;
    else
        cmp = rest.find_first_not_of('0', 1) == std::string_view::npos ? 0 : 1;
    std::string rounded = kept;
    const bool lastOdd = !kept.empty() && ((kept.back() - '0') % 2 == 1);
    if (cmp > 0 || (cmp == 0 && lastOdd)) {
        int i = static_cast<int>(rounded.size()) - 1;
        while (i >= 0 && rounded[i] == '9') {
            rounded[i] = '0';
            --i;
        }
        if (i < 0)
            rounded.insert(rounded.begin(), '1');
        else
            ++rounded[i];
    }
    std::string out = negative ? "-" : "";
    const std::size_t intLen = rounded.size() - places;
    out += rounded.substr(0, intLen);
    if (places > 0) {
        out += '.';
        out += rounded.substr(intLen);
    }
    double result = 0;
    std::from_chars(out.data(), out.data() + out.size(), result);
    return result == 0 ? 0.0 : result;  // never -0
}

// Decides on the shortest decimal text that reads back as `value` in its own type (what a user
// sees), not on the binary expansion: then 28.645 is a half as a Single and as a Double.
template <typename T>
double roundValue(T value, int places)
{
    if (!std::isfinite(value) || places < 0 || places > 15)
        return value;
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc())
        return value;
    return roundText(std::string_view(buf, end - buf), places);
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

}  // namespace station
