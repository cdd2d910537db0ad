// What an output pass may ask of the station around it: let pending events run once, tell the
// window that its state (labels) changed, show a message box. Passes are plain functions over the
// station state; the station model supplies these, tests record them.
#pragma once

#include "station/core/message_sink.h"

#include <functional>
#include <string_view>

namespace station {

struct OutputHooks {
    std::function<void()> yield;          // a reply or a device event may run inside it
    std::function<void()> windowChanged;  // after a pass wrote window texts
    MessageSink* messages = nullptr;

    void letEventsRun() const
    {
        if (yield)
            yield();
    }
    void notifyWindow() const
    {
        if (windowChanged)
            windowChanged();
    }
    void showMessage(std::string_view title, std::string_view text) const
    {
        if (messages)
            messages->showMessage(title, text);
    }
};

}  // namespace station
