#include "common/escape.h"

namespace common {

std::string escapeBytes(std::string_view bytes, HighBytes high)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += ch;
        } else if ((c >= 0x20 && c < 0x7F) || (c >= 0x80 && high == HighBytes::Keep)) {
            out += ch;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

void appendJsonString(std::string& out, std::string_view text, TextBytes bytes, JsonControls controls)
{
    static constexpr char kLower[] = "0123456789abcdef";
    static constexpr char kUpper[] = "0123456789ABCDEF";
    const bool hex = controls == JsonControls::Hex;
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || (c == 0x7f && hex)) {
            const char* named = nullptr;
            if (!hex) {
                switch (c) {
                case '\b': named = "\\b"; break;
                case '\f': named = "\\f"; break;
                case '\n': named = "\\n"; break;
                case '\r': named = "\\r"; break;
                case '\t': named = "\\t"; break;
                default: break;
                }
            }
            if (named) {
                out += named;
            } else {
                const char* digits = hex ? kLower : kUpper;
                out += "\\u00";
                out += digits[c >> 4];
                out += digits[c & 0xf];
            }
        } else if (c < 0x80 || bytes == TextBytes::Utf8) {
            out += ch;
        } else {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    out += '"';
}

std::string jsonString(std::string_view text, TextBytes bytes, JsonControls controls)
{
    std::string out;
    appendJsonString(out, text, bytes, controls);
    return out;
}

}  // namespace common
