// A text as its lines, without their line ends: what tests compare a log or a record against.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace suitetest {

inline std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

}  // namespace suitetest
