#include "station/core/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace station {
namespace {

TEST(TextEncoding, Utf8Validation)
{
    struct Case { std::string bytes; bool valid; };
    const Case cases[] = {
        {"", true},
        {"Master Caution", true},
        {std::string("a\0b", 3), true},
        {"Caf\xC3\xA9", true},                 // é
        {"\xE2\x82\xAC", true},                // €
        {"\xF0\x9F\x9B\xA9", true},            // U+1F6E9
        {"\xF4\x8F\xBF\xBF", true},            // U+10FFFF
        {"Caf\xE9", false},                    // Latin-1 é
        {"\xC3", false},                       // cut short
        {"\xE2\x82", false},
        {"\xC0\xAF", false},                   // overlong "/"
        {"\xE0\x80\xAF", false},               // overlong
        {"\xED\xA0\x80", false},               // surrogate
        {"\xF4\x90\x80\x80", false},           // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\x80", false},                       // lone continuation byte
        {"\xC3\x28", false},                   // bad continuation
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
        EXPECT_EQ(detectEncoding(c.bytes), c.valid ? TextEncoding::Utf8 : TextEncoding::Latin1);
    }
}

TEST(TextEncoding, DisplayText)
{
    EXPECT_EQ(latin1ToUtf8("Caf\xE9 \xA6\xFF\x7F"), "Caf\xC3\xA9 \xC2\xA6\xC3\xBF\x7F");
    EXPECT_EQ(toDisplayUtf8("Caf\xE9", TextEncoding::Latin1), "Caf\xC3\xA9");
    // In a UTF-8 file a UTF-8 cell passes through...
    EXPECT_EQ(toDisplayUtf8("Caf\xC3\xA9", TextEncoding::Utf8), "Caf\xC3\xA9");
    // ...and in a Latin-1 file the same bytes are two Latin-1 characters.
    EXPECT_EQ(toDisplayUtf8("\xC3\xA9", TextEncoding::Latin1), "\xC3\x83\xC2\xA9");
    // A cell that is no UTF-8 never produces invalid UTF-8.
    EXPECT_EQ(toDisplayUtf8("\xE9", TextEncoding::Utf8), "\xC3\xA9");
}

}  // namespace
}  // namespace station
