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
