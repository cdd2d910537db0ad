// The configuration keeps its bytes as they are; these decide how to show them. A file that is
// valid UTF-8 is shown as UTF-8, any other file as Latin-1, so every byte shows as some character.
#pragma once

#include "common/escape.h"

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

// The configuration's keywords are matched but for the case of ASCII letters.
using common::sameIgnoringAsciiCase;

// `text` (valid UTF-8) as a JSON string literal, quotes included.
inline std::string jsonString(std::string_view text) { return common::jsonString(text, common::TextBytes::Utf8, common::JsonControls::Named); }

}  // namespace station
