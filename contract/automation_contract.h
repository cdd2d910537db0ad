// The names of the automation object's contract, shared by the server and its clients: header
// only and free of Qt, so a client library can include it without linking the server.
#pragma once

#include <string_view>

namespace automation {

// The contract other programs bind to.
inline constexpr std::string_view kServiceName = "Tarvex.clsFlightData";  // the ProgID
inline constexpr std::string_view kFactoryPath = "/clsFlightData";
inline constexpr std::string_view kFactoryInterface = "Tarvex.ClassFactory";
inline constexpr std::string_view kObjectInterface = "Tarvex._clsFlightData";
inline constexpr std::string_view kIndexOutOfRangeError = "Tarvex.Error.IndexOutOfRange";
inline constexpr std::string_view kTooManyObjectsError = "Tarvex.Error.OutOfMemory";

// Bus names as libdbus accepts them (it aborts the process on an invalid one, so every name is
// checked first): unique names ":a.b", well-known names of at least two dot-separated elements
// not starting with a digit, at most 255 characters.
inline bool isValidBusName(std::string_view name)
{
    if (name.empty() || name.size() > 255) return false;
    const bool unique = name.front() == ':';
    std::string_view rest = unique ? name.substr(1) : name;
    int elements = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = rest.find('.', start);
        const std::string_view element =
            rest.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (element.empty()) return false;
        for (char c : element) {
            const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                            c == '-' || (c >= '0' && c <= '9');
            if (!ok) return false;
        }
        if (!unique && element.front() >= '0' && element.front() <= '9') return false;
        ++elements;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return elements >= 2;
}

}  // namespace automation
