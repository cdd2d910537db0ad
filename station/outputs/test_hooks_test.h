// Output hooks for the tests: counts the yields and window notifications, keeps the messages.
#pragma once

#include "output_hooks.h"

#include <string>
#include <utility>
#include <vector>

namespace station::testing {

struct RecordingHooks {
    int yields = 0;
    int windowChanges = 0;
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<std::string> refusals;
    std::function<void()> onYield;  // runs inside each yield, as a reply would

    OutputHooks hooks{[this] {
                          ++yields;
                          if (onYield)
                              onYield();
                      },
                      [this] { ++windowChanges; },
                      [this](std::string_view title, std::string_view text) {
                          messages.emplace_back(std::string(title), std::string(text));
                      },
                      [this](std::string_view text) { refusals.emplace_back(text); }};
};

}  // namespace station::testing
