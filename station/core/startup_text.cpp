#include "station/core/startup_text.h"

#include "common/error_text.h"

namespace station {

std::string windowTitle(std::string_view description, int major, int minor, int revision)
{
    std::string title(description);
    title += " Version ";
    title += std::to_string(major);
    title += '.';
    title += std::to_string(minor);
    title += std::to_string(revision);
    return title;
}

std::string duplicateText(std::string_view product)
{
    std::string text = "A Previous Instance of ";
    text += product;
    text += " Is Running.  Please Press Ok";
    return text;
}

std::string startupErrorText(const StartupFailure& failure)
{
    return common::routineSourceText(failure.description, kStartupRoutine, failure.source, failure.number);
}

}  // namespace station
