#include "live_summary.h"

#include "text_encoding.h"

#include "common/decimal_number.h"

#include <cstdio>

namespace station {

namespace {

constexpr int kLampNamesShown = 3;
constexpr int kNeedlesShown = 2;

// A data row's cell, trimmed of the blanks a display pads with.
std::string cell(const Grid& g, int row, int col)
{
    std::string_view t = g.textOr(row, col);
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ')
        t.remove_suffix(1);
    return latin1ToUtf8(t);
}

}  // namespace

std::string liveSummary(const StationState& state, double seconds)
{
    std::string out = "t=";
    common::appendFixed(out, seconds, 1);
    out += 's';

    int lit = 0, lamps = 0;
    std::string names;
    for (GridId id : {GridId::Led64_1, GridId::Led64_2, GridId::Kit_1, GridId::Kit_2}) {
        const Grid& g = state.grid(id);
        const auto& table = state.table(id == GridId::Led64_1   ? ConfigTableId::PLED64_1
                                        : id == GridId::Led64_2 ? ConfigTableId::PLED64_2
                                        : id == GridId::Kit_1   ? ConfigTableId::P01616_1
                                                                : ConfigTableId::P01616_2);
        if (!table)
            continue;
        for (int r = 1; r < g.rows(); ++r) {
            ++lamps;
            if (g.textOr(r, 2) == "*") {
                if (lit < kLampNamesShown)
                    names += (names.empty() ? "" : ", ") + cell(g, r, 1);
                ++lit;
            }
        }
    }
    out += "  lamps " + std::to_string(lit) + "/" + std::to_string(lamps) + " lit";
    if (!names.empty())
        out += " [" + names + (lit > kLampNamesShown ? ", ...]" : "]");

    const Grid& led = state.grid(GridId::TextLed_1);
    if (led.rows() > 1 && !cell(led, 1, 2).empty())
        out += "  " + cell(led, 1, 2) + " \"" + cell(led, 1, 3) + "\"";

    const Grid& gauges = state.grid(GridId::Gauges);
    int shown = 0;
    for (int r = 1; r < gauges.rows() && shown < kNeedlesShown; ++r) {
        if (cell(gauges, r, 2).empty())
            continue;
        // The adjusted value is what the needle shows; a grid not yet widened has only the value.
        out += "  " + cell(gauges, r, 2) + " " + cell(gauges, r, gauges.cols() > 4 ? 4 : 3);
        ++shown;
    }

    const Grid& epic = state.grid(GridId::Epic);
    if (epic.rows() > 1 && !cell(epic, 1, 0).empty())
        out += "  PH" + cell(epic, 1, 0) + " " + cell(epic, 1, 2) + "=" + cell(epic, 1, 3);
    // The status panel and the message line: what the window's "Control" tab says of the link.
    out += "  | " + latin1ToUtf8(state.window.statusText);
    if (!state.window.message.empty())
        out += " | " + latin1ToUtf8(state.window.message);
    return out;
}

}  // namespace station
