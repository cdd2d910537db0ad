#include "station/core/grid_dump.h"

#include "common/escape.h"

namespace station {

std::string gridDumpJson(std::span<const Grid> grids)
{
    std::string out = "{\"grids\":[";
    for (std::size_t i = 0; i < grids.size(); ++i) {
        const Grid& grid = grids[i];
        if (i) out += ',';
        out += "{\"index\":" + std::to_string(i) + ",\"rows\":[";
        std::string colours;
        for (int r = 0; r < grid.rows(); ++r) {
            out += r ? ",[" : "[";
            for (int c = 0; c < grid.cols(); ++c) {
                if (c) out += ',';
                common::appendJsonString(out, grid.textOr(r, c), common::TextBytes::Latin1, common::JsonControls::Named);
                if (const std::optional<Colour> colour = grid.colour(r, c)) {
                    if (!colours.empty()) colours += ',';
                    colours += "{\"row\":" + std::to_string(r) + ",\"col\":" + std::to_string(c) +
                               ",\"colour\":" + std::to_string(*colour) + '}';
                }
            }
            out += ']';
        }
        out += "],\"colours\":[" + colours + "]}";
    }
    out += "]}\n";
    return out;
}

}  // namespace station
