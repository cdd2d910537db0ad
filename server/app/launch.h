// What tarvex decides before any application object exists: registration with the bus, the
// command line, --help and --version, the bind address, and whether there is a display.
#pragma once

#include "server/app/command_line.h"

#include <QHostAddress>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

struct Launch {
    std::optional<int> exitCode;  // set: the program ends now, with this status
    std::string out;              // for stdout, printed before anything else
    std::string err;              // for stderr
    Options options;              // when it goes on: the run's settings
    QHostAddress bind{QHostAddress::AnyIPv4};
};

// `args` without the program name. --regserver / --unregserver write or remove the bus activation
// file and end; the rest of their line is checked first, so a typo is never registered as the way
// the bus starts the server. Without a display the run goes on headless, with a notice.
Launch prepareLaunch(const std::vector<std::string>& args, std::string_view version, bool displayAvailable);

// A display (or Qt's offscreen platform) is there to show the window on.
bool displayAvailable();

}  // namespace server
