// What an output pass may ask of the station around it: let pending events run once, tell the
// window that its state (labels) changed, show a message box. Passes are plain functions over the
// station state; the station model supplies these, tests record them.
#pragma once

#include "station/core/config_file.h"
#include "station/core/station_state.h"
#include "station/outputs/device_management.h"

#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace station {

struct OutputHooks {
    std::function<void()> yield;          // a reply or a device event may run inside it
    std::function<void()> windowChanged;  // after a pass wrote window texts
    // A modal message box; events may run while it is shown.
    std::function<void(std::string_view title, std::string_view text)> message;
    // A write the board refused, said once until the output works again: one line of text.
    std::function<void(std::string_view text)> refused = {};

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
        if (message)
            message(title, text);
    }
    void sayRefused(std::string_view text) const
    {
        if (refused)
            refused(text);
    }
};

// One call of a pass in the poll: the grid it writes, the table it reads, the slot whose board
// (taken when the pass's turn comes) it drives.
struct OutputPass {
    GridId grid;
    ConfigTableId table;
    BoardSlot slot;
};
// The pass that writes `grid`, as the grid table describes it; empty for a grid no such pass writes.
constexpr std::optional<OutputPass> outputPass(GridId grid)
{
    const GridInfo& g = gridInfo(grid);
    if (!g.table || !g.slot)
        return std::nullopt;
    return OutputPass{grid, *g.table, *g.slot};
}
// The passes over `grids`, in that order; each must be a grid a pass writes.
template <typename... Ids>
constexpr std::array<OutputPass, sizeof...(Ids)> outputPasses(Ids... grids)
{
    return {{*outputPass(grids)...}};
}

}  // namespace station
