#include "common/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    std::string bytes;
    common::HighBytes high;
    std::string shown;
};

TEST(Escape, EachByteClassHasOneForm)
{
    using common::HighBytes;
    const Case cases[] = {
        {"plain text 0-9 ~", HighBytes::Escape, "plain text 0-9 ~"},
        {"a\"b\\c", HighBytes::Escape, "a\\\"b\\\\c"},
        {std::string("A\0B", 3), HighBytes::Escape, "A\\x00B"},
        {"\x01\x1F\x7F\r\n", HighBytes::Escape, "\\x01\\x1F\\x7F\\x0D\\x0A"},
        {"\x80\xE9\xFF", HighBytes::Escape, "\\x80\\xE9\\xFF"},
        {"Caf\xC3\xA9\t", HighBytes::Keep, "Caf\xC3\xA9\\x09"},
        {"\"\x7F", HighBytes::Keep, "\\\"\\x7F"},
        {"", HighBytes::Escape, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(common::escapeBytes(c.bytes, c.high), c.shown) << c.shown;
}

TEST(Escape, EveryByteComesOutPrintable)
{
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string shown = common::escapeBytes(all);
    for (const char c : shown) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(static_cast<unsigned char>(c));
    // 95 printable bytes, two of them with a backslash, and 161 four-character escapes.
    EXPECT_EQ(shown.size(), 95u + 2u + 161u * 4u);
}

}  // namespace
