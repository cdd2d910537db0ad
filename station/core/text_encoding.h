// The configuration keeps its bytes as they are; these decide how to show them. A file that is
// valid UTF-8 is shown as UTF-8, any other file as Latin-1, so every byte shows as some character.
#pragma once

#include <string>
#include <string_view>

namespace station {

enum class TextEncoding { Latin1, Utf8 };

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// Utf8 when the whole text is valid UTF-8 (plain ASCII included), else Latin1.
TextEncoding detectEncoding(std::string_view bytes);

// Each byte as the Latin-1 character of that code.
std::string latin1ToUtf8(std::string_view bytes);

// The bytes as UTF-8 for display, read in the given encoding. Text that claims to be UTF-8 but is
// not (a cell cut from elsewhere) falls back to Latin-1, so the result is always valid UTF-8.
std::string toDisplayUtf8(std::string_view bytes, TextEncoding encoding);

// The same text but for the case of ASCII letters, as the configuration's keywords are matched;
// every other byte must be the same.
bool sameIgnoringAsciiCase(std::string_view a, std::string_view b);

// `text` (valid UTF-8) as a JSON string literal, quotes included.
std::string jsonString(std::string_view text);

}  // namespace station
