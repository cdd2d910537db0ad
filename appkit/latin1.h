// The programs' texts are 8-bit, like the files and the area they come from; they become Qt text
// as Latin-1 (each byte one character) at the window's edge.
#pragma once

#include <QString>

#include <string_view>

namespace appkit {

inline QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace appkit
