#include "server/mqtt/credentials.h"

#include <vector>

namespace server::mqtt {

CredentialsResult parseCredentials(std::string_view text)
{
    // Lines end in "\n" or "\r\n"; the last line may lack its end.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) return {std::nullopt, "is empty; it needs the user name on line 1 and the password on line 2"};
    if (lines.size() > 2) return {std::nullopt, "has more than two lines (user name, password)"};
    if (lines[0].empty()) return {std::nullopt, "has no user name on line 1"};
    for (const std::string_view l : lines)
        for (const char c : l)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                return {std::nullopt, "holds a control character (user name and password are one line each)"};
    Credentials c;
    c.user = std::string(lines[0]);
    if (lines.size() == 2) c.password = std::string(lines[1]);
    return {std::move(c), {}};
}

}  // namespace server::mqtt
