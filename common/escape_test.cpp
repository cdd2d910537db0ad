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

TEST(JsonString, EachByteClassHasOneFormInEachReading)
{
    using common::JsonControls;
    using common::TextBytes;
    struct JsonCase {
        std::string text;
        TextBytes bytes;
        JsonControls controls;
        std::string json;
    };
    const std::string controls("\0\x01\x1F\x7F\b\f\n\r\t", 9);
    const JsonCase cases[] = {
        {"plain 0-9 ~", TextBytes::Latin1, JsonControls::Hex, "\"plain 0-9 ~\""},
        {"a\"b\\c", TextBytes::Utf8, JsonControls::Named, "\"a\\\"b\\\\c\""},
        {controls, TextBytes::Latin1, JsonControls::Hex,
         "\"\\u0000\\u0001\\u001f\\u007f\\u0008\\u000c\\u000a\\u000d\\u0009\""},
        {controls, TextBytes::Utf8, JsonControls::Named, "\"\\u0000\\u0001\\u001F\x7F\\b\\f\\n\\r\\t\""},
        {"\xB0\xE9\xFF", TextBytes::Latin1, JsonControls::Hex, "\"\xC2\xB0\xC3\xA9\xC3\xBF\""},
        {"\xB0\xE9\xFF", TextBytes::Latin1, JsonControls::Named, "\"\xC2\xB0\xC3\xA9\xC3\xBF\""},
        {"Caf\xC3\xA9", TextBytes::Utf8, JsonControls::Hex, "\"Caf\xC3\xA9\""},
        {"", TextBytes::Utf8, JsonControls::Named, "\"\""},
    };
    for (const JsonCase& c : cases) {
        EXPECT_EQ(common::jsonString(c.text, c.bytes, c.controls), c.json) << c.json;
        std::string appended = "x";
        common::appendJsonString(appended, c.text, c.bytes, c.controls);
        EXPECT_EQ(appended, "x" + c.json);
    }
}

TEST(AsciiCase, OnlyAsciiLettersFold)
{
    struct CaseCase {
        std::string_view a, b;
        bool same;
    };
    constexpr CaseCase cases[] = {
        {"KIAS", "kias", true},   {"Rpm2", "rPM2", true}, {"", "", true},
        {"RPM", "RPM2", false},   {"RPM2", "RPM", false}, {"A[", "a{", false},  // '[' and '{' differ by 0x20 too
        {"\xC9", "\xE9", false},  {"@", "`", false},
    };
    for (const CaseCase& c : cases) EXPECT_EQ(common::sameIgnoringAsciiCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
