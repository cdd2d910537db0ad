#include "startup.h"

#include "server/core/messages.h"

namespace server {

StartupMessage startupError(std::string_view description, int number)
{
    return {kErrorTitle, routineErrorText(description, "Form_Load", number)};
}

StartupMessage lockRefusal(bool heldByAnother, std::string_view description, int number)
{
    if (heldByAnother) return {kDuplicateTitle, std::string(kDuplicateText)};
    return startupError(description, number);
}

}  // namespace server
