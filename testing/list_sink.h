// A message sink for tests: every message kept in order, and an optional action that runs while
// the "box" is open, as the nested event loop of a real box would let other events run.
#pragma once

#include "common/message_sink.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace suitetest {

struct ListSink : common::MessageSink {
    std::vector<std::pair<std::string, std::string>> shown;
    std::function<void()> during;
    void showMessage(std::string_view title, std::string_view text) override
    {
        shown.emplace_back(title, text);
        if (during) during();
    }
};

}  // namespace suitetest
