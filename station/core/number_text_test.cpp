#include "number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace station {
namespace {

TEST(NumberText, ShortestForms)
{
    struct Case {
        float value;
        const char* text;
    };
    for (const Case& c : {Case{0.0f, "0"}, Case{-0.0f, "0"}, Case{75.0f, "75"}, Case{0.5f, "0.5"},
                          Case{2.01f, "2.01"}, Case{1.0f / 3.0f, "0.3333333"}, Case{-12.25f, "-12.25"},
                          Case{123456789.0f, "1.234568E+08"}})
        EXPECT_EQ(singleText(c.value), c.text) << c.value;

    EXPECT_EQ(doubleText(0.1 + 0.2), "0.3");
    EXPECT_EQ(doubleText(-0.0), "0");
    EXPECT_EQ(doubleText(1.0 / 3.0), "0.333333333333333");
    EXPECT_EQ(doubleText(57.29577951), "57.29577951");
    EXPECT_EQ(doubleText(1e20), "1E+20");
    EXPECT_EQ(doubleText(std::nan("")), "0");
    EXPECT_EQ(integerText(-2147483648LL), "-2147483648");
}

TEST(NumberText, RoundingToDecimalsHalvesToEven)
{
    struct Case {
        double value;
        int places;
        double expected;
    };
    for (const Case& c : {Case{28.645, 2, 28.64}, Case{28.655, 2, 28.66}, Case{250.5, 0, 250},
                          Case{251.5, 0, 252}, Case{-3.5, 0, -4}, Case{-0.4, 0, 0}, Case{2.675, 2, 2.68},
                          Case{9.9996, 3, 10.0}, Case{0.125, 2, 0.12}, Case{0.1251, 2, 0.13},
                          Case{1234.5, 0, 1234}, Case{7, 2, 7}})
        EXPECT_EQ(roundDecimalsHalfEven(c.value, c.places), c.expected) << c.value << " " << c.places;
    // As a Single the value is decided by its own shortest text too.
    EXPECT_EQ(roundDecimalsHalfEven(28.645f, 2), 28.64);
    EXPECT_EQ(roundDecimalsHalfEven(3.0005f, 3), 3.0);
    EXPECT_EQ(roundDecimalsHalfEven(3.0006f, 3), 3.001);
    EXPECT_FALSE(std::signbit(roundDecimalsHalfEven(-0.2, 0)));
    EXPECT_TRUE(std::isinf(roundDecimalsHalfEven(std::numeric_limits<double>::infinity(), 2)));
}

// The one-step text is the rounded number written as doubleText writes it, for every kind of value:
// halves either way, carries into a new digit, plain and exponent forms, the edges of both, and
// values no number rounds to.
TEST(NumberText, RoundedTextIsTheRoundedNumbersText)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> doubles{0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 28.645, 2.675, 9.9996, 99.995, 999999.5,
                                -0.00004, 0.00005, 0.00015, 0.0001, 0.00009999, 1e-5, 123456789012345.5,
                                999999999999999.5, 1e15, 1e16, 1e20, -1e20, 1.7976931348623157e308,
                                5e-324, 57.29577951, -5.729577951, 0.1 + 0.2, 1.0 / 3.0, 12345.678901234567,
                                inf, -inf, std::nan("")};
    std::mt19937_64 random(30);
    for (int i = 0; i < 4000; ++i) {
        // Whole bit patterns reach every exponent; scaled integers reach the halves.
        std::uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        doubles.push_back(d);
        doubles.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000) /
                          std::pow(10.0, static_cast<double>(random() % 8)));
    }
    for (const double d : doubles)
        for (int places = -1; places <= 16; ++places) {
            EXPECT_EQ(roundedText(d, places).view(), doubleText(roundDecimalsHalfEven(d, places)))
                << d << " to " << places;
            const float f = static_cast<float>(d);
            EXPECT_EQ(roundedText(f, places).view(), doubleText(roundDecimalsHalfEven(f, places)))
                << f << " to " << places;
        }
    EXPECT_EQ(roundedText(28.645f, 2).view(), "28.64");
    EXPECT_EQ(roundedText(-0.2, 0).view(), "0");
    EXPECT_EQ(roundedText(999999.5, 0).view(), "1000000");
    EXPECT_EQ(roundedText(1e20, 0).view(), "1E+20");
}

}  // namespace
}  // namespace station
