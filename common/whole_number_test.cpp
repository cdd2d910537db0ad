#include "common/decimal_number.h"
#include "common/whole_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

struct Case {
    std::string text;
    std::optional<int> asInt;
    std::optional<std::uint16_t> asPort;
};

TEST(WholeNumber, TheWholeTextOrNothing)
{
    const Case cases[] = {
        {"0", 0, 0},
        {"5150", 5150, 5150},
        {"65535", 65535, 65535},
        {"65536", 65536, std::nullopt},
        {"-1", -1, std::nullopt},
        {"2147483647", 2147483647, std::nullopt},
        {"2147483648", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+5", std::nullopt, std::nullopt},
        {" 5", std::nullopt, std::nullopt},
        {"5 ", std::nullopt, std::nullopt},
        {"5x", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"1.5", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(common::parseWholeNumber<int>(c.text), c.asInt) << '"' << c.text << '"';
        EXPECT_EQ(common::parseWholeNumber<std::uint16_t>(c.text), c.asPort) << '"' << c.text << '"';
    }
}

TEST(WholeNumber, LooksNoFurtherThanTheView)
{
    const std::string text = "12345";
    EXPECT_EQ(common::parseWholeNumber<int>(std::string_view(text).substr(0, 2)), 12);
}

}  // namespace

namespace {

TEST(DecimalNumber, FiniteAndTheWholeText)
{
    const struct {
        std::string text;
        std::optional<double> value;
    } cases[] = {
        {"2.5", 2.5}, {"-0.25", -0.25}, {"1e3", 1000.0}, {"7", 7.0}, {".5", 0.5},
        {"", std::nullopt}, {"+1", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"1x", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"1e999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(common::parseDecimalNumber<double>(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(common::parseDecimalNumber<float>("1.5"), 1.5f);
}

}  // namespace
