// Messages of start-up: the refused second copy and the errors that end start-up.
#pragma once

#include <string>
#include <string_view>

namespace server {

struct StartupMessage {
    std::string_view title;
    std::string text;
};

// An error that ends start-up, in the layout of the load routine's errors.
StartupMessage startupError(std::string_view description, int number);

// The single-instance lock could not be taken: `heldByAnother` when a running copy holds it (the
// duplicate message), otherwise a start-up error saying why.
StartupMessage lockRefusal(bool heldByAnother, std::string_view description, int number);

}  // namespace server
