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

}  // namespace common
