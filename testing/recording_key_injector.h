// A key injector for tests: keeps every call, and accepts every event it is given unless told to
// refuse.
#pragma once

#include "platform/key_injection.h"

#include <cstddef>
#include <vector>

namespace suitetest {

class RecordingKeyInjector : public platform::KeyInjector {
public:
    int inject(const platform::KeyEvent* events, std::size_t count) override
    {
        calls.emplace_back(events, events + count);
        return refuse ? 0 : static_cast<int>(count);
    }
    std::vector<std::vector<platform::KeyEvent>> calls;
    bool refuse = false;
};

}  // namespace suitetest
