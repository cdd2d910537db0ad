// --grid-dump: every mapping grid as one JSON object, for a reader that wants to see what the
// window would show without a window:
//   {"grids":[{"index":0,"rows":[["Port","Description",""],...],
//              "colours":[{"row":1,"col":1,"colour":65280}]},...]}
// Every cell's text, header row included, as UTF-8 from the station's 8-bit text (Latin-1);
// "colours" lists the cells that have a background colour, row by row.
#pragma once

#include "station/core/grid.h"

#include <span>
#include <string>

namespace station {

std::string gridDumpJson(std::span<const Grid> grids);

}  // namespace station
