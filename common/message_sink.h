// Where a program's modal messages go. Both programs and their tests share this one contract.
#pragma once

#include <string_view>

namespace common {

// One modal message with an OK button: a message box in the window, one "Title: text" line on
// stderr when headless, an entry in a list in tests. The call returns only once the user has
// dismissed the message; a window's box runs a nested event loop meanwhile, so timers, socket events
// and bus calls can run inside it. Callers must treat that re-entry as real: state may have changed
// (or the caller's object may be on its way out) when showMessage returns.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void showMessage(std::string_view title, std::string_view text) = 0;
};

// The headless form: one "Title: text" line on stderr, line breaks in the text shown as spaces.
class StderrSink : public MessageSink {
public:
    void showMessage(std::string_view title, std::string_view text) override;
};

}  // namespace common
