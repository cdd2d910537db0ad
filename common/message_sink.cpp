#include "common/message_sink.h"

#include <cstdio>
#include <string>

namespace common {

void StderrSink::showMessage(std::string_view title, std::string_view text)
{
    std::string line(title);
    line += ": ";
    for (const char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace common
