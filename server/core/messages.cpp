#include "messages.h"

namespace server {

std::string refreshErrorText(std::string_view description)
{
    std::string t = "Error: ";
    t += description;
    t += '\r';
    t += "Has Occurred In Tarvex";
    return t;
}

std::string routineErrorText(std::string_view description, std::string_view source, int number,
                             std::string_view helpFile, int helpContext)
{
    std::string t = common::generatedByText(description, source, number);
    t += '\r';
    t += helpFile;
    t += '\r' + std::to_string(helpContext);
    return t;
}

std::string programCaption(std::string_view description, int major, int minor, int revision)
{
    std::string t(description);
    t += " (v" + std::to_string(major) + '.' + std::to_string(minor) + std::to_string(revision) + ')';
    return t;
}

}  // namespace server
