// Without --config and with no Mondrel.cfg where the station was started (a menu entry starts it
// in the home folder), the station reads the user's configuration folder, first filled from the
// packaged example.
#pragma once

#include "common/message_sink.h"

#include <optional>
#include <string>

namespace station {

// The file to read; nullopt: Mondrel.cfg in the working directory, as always. What went wrong
// with the copy is told through `messages`.
std::optional<std::string> userConfiguration(common::MessageSink& messages);

}  // namespace station
