// What a Mondrel.cfg that loads will still not do: outputs beyond a board's range, bit words that
// do not exist, keywords no output knows (with the nearest one that it does), servo rows that
// drive nothing, calibrations that cannot be used. Each warning has its line. Pure, over the
// parsed file; the checker lists them, the station prints them at start-up.
#pragma once

#include "station/core/config_file.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace station {

struct ConfigWarning {
    std::size_t line;  // 1-based
    std::string text;  // one line of English, no line number
    std::string hint;  // the nearest known keyword or section, when a misspelling is likely
};

// In line order.
std::vector<ConfigWarning> configWarnings(const StationConfig& config);

// The known word nearest to `word` (letter case ignored) when it is close enough to be the one
// meant; empty otherwise.
std::string nearestKnown(std::string_view word, const std::vector<std::string_view>& known);

// "text (did you mean X?)", and the same after "line N: ": one line, as the checker and start-up
// print it.
std::string warningMessage(const ConfigWarning& warning);
std::string warningText(const ConfigWarning& warning);

}  // namespace station
