#include "flightdata/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <vector>
#include <limits>
#include <string>

namespace {

std::string single(float v)
{
    char buf[fd::kNumberBufferSize];
    return {buf, fd::formatSingle(v, buf)};
}

TEST(FormatSingle, GeneralNotationWithSevenDigits)
{
    struct Case { float value; const char* text; };
    const Case cases[] = {
        {0.0f, "0"},           {-0.0f, "0"},          {1.0f, "1"},           {-250.0f, "-250"},
        {0.5f, "0.5"},         {-0.25f, "-0.25"},     {350.25f, "350.25"},   {0.1f, "0.1"},
        {1234567.0f, "1234567"}, {12345678.0f, "1.234568E+07"}, {1e-5f, "1E-05"},
        {0.0001f, "0.0001"},   {3.4028235e38f, "3.402823E+38"}, {1e-40f, "9.999946E-41"},
        {std::numeric_limits<float>::quiet_NaN(), "0"},
        {std::numeric_limits<float>::infinity(), "3.402823E+38"},
        {-std::numeric_limits<float>::infinity(), "-3.402823E+38"},
    };
    for (const auto& c : cases) EXPECT_EQ(single(c.value), c.text) << c.value;
}

// The fast formatter and parser against the standard library's exact conversions, on random bit
// patterns and on the neighbours of every power of ten, where rounding decides the exponent.
TEST(FormatSingle, AgreesWithExactConversion)
{
    std::mt19937 rng(2024);
    std::vector<float> values;
    for (int i = 0; i < 200000; ++i) values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
    for (int e = -45; e <= 38; ++e) {
        float p = std::pow(10.0f, static_cast<float>(e));
        for (int step = 0; step < 3; ++step) {
            values.push_back(p);
            p = std::nextafter(p, 0.0f);
        }
        values.push_back(std::nextafter(std::pow(10.0f, static_cast<float>(e)), INFINITY));
    }
    for (float v : {1234567.5f, 0.5f, 9999999.5f, 99999995.0f, 1.5e-5f}) values.push_back(v);
    for (float v : values) {
        if (!std::isfinite(v) || v == 0) continue;
        char ref[32];
        const auto r = std::to_chars(ref, ref + sizeof ref, v, std::chars_format::general, 7);
        std::string want(ref, r.ptr);
        for (char& c : want)
            if (c == 'e') c = 'E';
        const std::string got = single(v);
        ASSERT_EQ(got, want) << std::hexfloat << v;
        float back = 0;
        std::from_chars(ref, r.ptr, back);
        ASSERT_EQ(fd::textToSingle(got), back) << got;
    }
}

TEST(FormatLong, DecimalWithSign)
{
    char buf[fd::kNumberBufferSize];
    EXPECT_EQ(std::string(buf, fd::formatLong(INT32_MIN, buf)), "-2147483648");
    EXPECT_EQ(std::string(buf, fd::formatLong(0, buf)), "0");
    EXPECT_EQ(std::string(buf, fd::formatLong(2147483647, buf)), "2147483647");
}

TEST(LeadingNumber, LongestPrefix)
{
    struct Case { const char* text; const char* number; };
    const Case cases[] = {
        {"12.5abc", "12.5"}, {"-3", "-3"}, {"+4", "+4"}, {"1.234568E+07", "1.234568E+07"},
        {"1E", "1"},         {"1E+", "1"}, {"2e-3x", "2e-3"}, {"abc", ""}, {"", ""},
        {"-", ""},           {".", ""},    {".5", ".5"},      {"5.", "5."}, {" 5", ""},
        {"1001abc", "1001"}, {"1.2.3", "1.2"},
    };
    for (const auto& c : cases) EXPECT_EQ(fd::leadingNumber(c.text), c.number) << c.text;
}

TEST(TextToNumber, SinglesAndLongs)
{
    EXPECT_EQ(fd::textToSingle("350.25"), 350.25f);
    EXPECT_EQ(fd::textToSingle("1.234568E+07"), 12345680.0f);
    EXPECT_EQ(fd::textToSingle("garbage"), 0.0f);
    EXPECT_EQ(fd::textToSingle("0.1"), 0.1f) << "rounded to single precision";
    EXPECT_EQ(fd::textToSingle("1E+39"), std::nullopt) << "too large keeps the old value";
    EXPECT_EQ(fd::textToSingle("1E-60"), 0.0f);
    EXPECT_EQ(fd::textToSingle("3.402823E+38"), 3.402823e38f);

    struct Case { const char* text; std::optional<std::int32_t> value; };
    const Case cases[] = {
        {"2.5", 2}, {"3.5", 4}, {"-2.5", -2}, {"-3.5", -4}, {"2.4999", 2}, {"7", 7},
        {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX}, {"2147483647.5", std::nullopt},
        {"2147483648", std::nullopt}, {"-2147483649", std::nullopt}, {"1E+300", std::nullopt},
        {"1E+999", std::nullopt}, {"x12", 0}, {"12x", 12},
    };
    for (const auto& c : cases) EXPECT_EQ(fd::textToLong(c.text), c.value) << c.text;
}

TEST(RoundHalfEven, Halves)
{
    EXPECT_EQ(fd::roundHalfEven(0.5), 0.0);
    EXPECT_EQ(fd::roundHalfEven(1.5), 2.0);
    EXPECT_EQ(fd::roundHalfEven(-0.5), -0.0);
    EXPECT_EQ(fd::roundHalfEven(-1.5), -2.0);
    EXPECT_EQ(fd::roundHalfEven(2.500001), 3.0);
}

}  // namespace
