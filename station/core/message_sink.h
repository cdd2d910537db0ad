// Every modal message the station shows goes through one of these, so the core never blocks on
// a window and tests can see what the user would have been told.
#pragma once

#include <string_view>

namespace station {

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // A message box with an OK button; returns once the user has dismissed it.
    virtual void showMessage(std::string_view title, std::string_view text) = 0;
};

}  // namespace station
