#include "numbers.h"

#include <array>
#include <bit>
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

// Powers of ten from 1e-64 to 1e64, each the double nearest to it.
constexpr double kPow10[] = {
    1e-64, 1e-63, 1e-62, 1e-61, 1e-60, 1e-59, 1e-58, 1e-57,
    1e-56, 1e-55, 1e-54, 1e-53, 1e-52, 1e-51, 1e-50, 1e-49,
    1e-48, 1e-47, 1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41,
    1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35, 1e-34, 1e-33,
    1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25,
    1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17,
    1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,
    1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1,
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23,
    1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31,
    1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39,
    1e40, 1e41, 1e42, 1e43, 1e44, 1e45, 1e46, 1e47,
    1e48, 1e49, 1e50, 1e51, 1e52, 1e53, 1e54, 1e55,
    1e56, 1e57, 1e58, 1e59, 1e60, 1e61, 1e62, 1e63,
    1e64};
constexpr int kPow10Min = -64;
double pow10(int e) { return kPow10[e - kPow10Min]; }

// floor(log10(2^(e - 127))) for each biased float exponent e (index 0 unused: subnormals): the
// largest k with 10^k <= 2^(e - 127), found by comparing with the powers of two exactly.
const std::array<int, 256> kBinadeLog10 = [] {
    std::array<int, 256> t{};
    for (int e = 1; e < 256; ++e) {
        const double low = std::ldexp(1.0, e - 127);
        int k = -46;
        while (pow10(k + 1) <= low) ++k;
        t[static_cast<std::size_t>(e)] = k;
    }
    return t;
}();

// Powers of ten that a float holds exactly.
constexpr float kExactPow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

std::size_t formatSingleSlow(float value, char* buf)
{
    const auto r = std::to_chars(buf, buf + kNumberBufferSize, value, std::chars_format::general, 7);
    for (char* p = buf; p != r.ptr; ++p)
        if (*p == 'e') *p = 'E';
    return static_cast<std::size_t>(r.ptr - buf);
}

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

    // Seven significant digits by scaling in double precision: a float and the scale factor are
    // both far more precise there than the rounding step needs. Only when the scaled value lies
    // too close to a rounding tie to decide does the exact (slower) conversion take over.
    const double a = std::fabs(static_cast<double>(value));
    const int biased = static_cast<int>((std::bit_cast<std::uint32_t>(value) >> 23) & 0xFFu);
    // Every binade [2^e, 2^(e+1)) crosses at most one power of ten, so its lowest decimal
    // exponent and one comparison give floor(log10(a)). Subnormals search from the smallest.
    int k;
    if (biased) {
        k = kBinadeLog10[biased];
        k += a >= pow10(k + 1);
    } else {
        k = -46;
        while (a >= pow10(k + 1)) ++k;
    }
    const int s = 6 - k;
    const double scaled = a * pow10(s);
    auto n = static_cast<std::uint32_t>(scaled);  // scaled lies in [1e6, 1e7]
    const double frac = scaled - static_cast<double>(n);
    if (std::fabs(frac - 0.5) < 1e-6) return formatSingleSlow(value, buf);
    if (frac > 0.5) ++n;
    if (n >= 10000000u) {
        n /= 10u;
        ++k;
    }
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // All seven digits, zeros included, padded so that fixed 8-byte copies can take any run.
    char d[16] = {};
    const std::uint32_t hi = n / 10000u, lo = n % 10000u;  // hi has 3 digits, lo 4
    d[0] = static_cast<char>('0' + hi / 100u);
    std::memcpy(d + 1, kPairs + 2 * (hi % 100u), 2);
    std::memcpy(d + 3, kPairs + 2 * (lo / 100u), 2);
    std::memcpy(d + 5, kPairs + 2 * (lo % 100u), 2);
    int nd = 7;
    while (nd > 1 && d[nd - 1] == '0') --nd;

    // The copies below write up to 8 bytes past the text's end; kNumberBufferSize leaves room.
    char* p = buf;
    if (value < 0) *p++ = '-';
    if (k >= -4 && k < 7) {
        if (k >= 0) {
            std::memcpy(p, d, 8);
            p += k + 1;
            if (nd > k + 1) {
                *p++ = '.';
                std::memcpy(p, d + k + 1, 8);
                p += nd - k - 1;
            }
        } else {
            std::memcpy(p, "0.000", 5);
            p += 1 - k;  // "0." and -k-1 zeros
            std::memcpy(p, d, 8);
            p += nd;
        }
    } else {
        *p++ = d[0];
        if (nd > 1) {
            *p++ = '.';
            std::memcpy(p, d + 1, 8);
            p += nd - 1;
        }
        *p++ = 'E';
        *p++ = k < 0 ? '-' : '+';
        const int x = k < 0 ? -k : k;
        *p++ = static_cast<char>('0' + x / 10);
        *p++ = static_cast<char>('0' + x % 10);
    }
    return static_cast<std::size_t>(p - buf);
}

std::size_t formatLong(std::int32_t value, char* buf)
{
    const auto r = std::to_chars(buf, buf + kNumberBufferSize, value);
    return static_cast<std::size_t>(r.ptr - buf);
}

namespace {

// One pass over a number text: its length by the leading-number grammar and, while the digits
// fit, its decimal mantissa and exponent.
struct ScannedNumber {
    std::size_t length = 0;  // 0: no number
    std::uint64_t mantissa = 0;
    int digits = 0;          // significant and leading digits taken into the mantissa
    int exp10 = 0;
    bool negative = false;
};

ScannedNumber scanNumber(std::string_view text)
{
    ScannedNumber r;
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) r.negative = text[i++] == '-';
    std::size_t total = 0;  // digits seen before the exponent
    for (; i < n && isDigit(text[i]); ++i, ++total)
        if (r.digits < 19) r.mantissa = r.mantissa * 10u + static_cast<unsigned>(text[i] - '0'), ++r.digits;
        else ++r.exp10;
    if (i < n && text[i] == '.') {
        std::size_t j = i + 1;
        std::size_t fraction = 0;
        for (; j < n && isDigit(text[j]); ++j, ++fraction)
            if (r.digits < 19) r.mantissa = r.mantissa * 10u + static_cast<unsigned>(text[j] - '0'), ++r.digits, --r.exp10;
        if (fraction > 0 || total > 0) {
            total += fraction;
            i = j;
        }
    }
    if (total == 0) return {};
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        std::size_t j = i + 1;
        bool negExp = false;
        if (j < n && (text[j] == '+' || text[j] == '-')) negExp = text[j++] == '-';
        const std::size_t expStart = j;
        int e = 0;
        for (; j < n && isDigit(text[j]); ++j)
            if (e < 100000) e = e * 10 + (text[j] - '0');
        if (j > expStart) {
            i = j;
            r.exp10 += negExp ? -e : e;
        }
    }
    r.length = i;
    return r;
}

// Numbers of up to seven digits and small exponents, which is what the wire carries, convert with
// one correctly rounded float operation; nullopt sends everything else to the exact parser.
std::optional<float> fastSingle(const ScannedNumber& s)
{
    if (s.digits >= 19 || s.mantissa > (1u << 24) || s.exp10 > 10 || s.exp10 < -10) return std::nullopt;
    float f = static_cast<float>(s.mantissa);
    f = s.exp10 >= 0 ? f * kExactPow10f[s.exp10] : f / kExactPow10f[-s.exp10];
    return s.negative ? -f : f;
}

}  // namespace

std::string_view leadingNumber(std::string_view text) { return text.substr(0, scanNumber(text).length); }

std::optional<float> textToSingle(std::string_view text)
{
    const ScannedNumber scanned = scanNumber(text);
    if (scanned.length == 0) return 0.0f;
    if (const auto f = fastSingle(scanned)) return f;
    const std::string_view number = text.substr(0, scanned.length);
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
    // Plain integers, the wire's only form for Longs, need no floating point.
    const ScannedNumber s = scanNumber(text);
    if (s.length == 0) return 0;
    if (s.exp10 == 0 && s.digits <= 12) {
        const auto v = s.negative ? -static_cast<std::int64_t>(s.mantissa) : static_cast<std::int64_t>(s.mantissa);
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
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
