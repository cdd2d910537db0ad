// The fixed parts of the mapping grids, built once at start-up from the configuration tables:
// sizes, column widths and alignments, headers, and the columns the file fills. The live columns
// are the outputs' business.
//
// FillMappingGrid, FillMfdGrid and FillGaugeGrid go on past a failing statement (a missing table,
// a cell beyond the grid), so a missing section leaves its grid at its design size with its
// headers. AddTextLedColumns, AddTextLcdColumns and FillEpicGrid stop at their first failure and
// report it: that is how a configuration without "PTLED-1", "PTLED-2", "PTLCD-1", "PTLCD-2" or
// "EPICAnalogs" ends start-up.
#pragma once

#include "station/core/startup_text.h"
#include "station/core/station_state.h"

#include <functional>
#include <optional>

namespace station {

// Lets pending events run; device events and timer ticks may change the state meanwhile.
using BuildYield = std::function<void()>;
using BuildResult = std::optional<StartupFailure>;  // empty: built

// Row count = the table's last row + 1 (its trailing empty row is not shown); widths 400, 3200,
// 300; column 2 centred; headers "Port", "Description", ""; fields 0 and 1 of table row r - 1 in
// grid row r. Yields once at the end.
void FillMappingGrid(StationState& state, GridId grid, ConfigTableId table, const BuildYield& yield);

// After FillMappingGrid: widths 1800, 1400, 1200 for columns 1 to 3, column 3 right-aligned,
// headers "Variable" and "Value", field 2 in column 2.
BuildResult AddTextLedColumns(StationState& state, GridId grid, ConfigTableId table);

// After FillMappingGrid: widths 300, 1800, 900, 2000, column 3 right-aligned, headers "Ln", "Label",
// "Var", "Value" (columns 0 and 1 replaced too), field 2 in column 2.
BuildResult AddTextLcdColumns(StationState& state, GridId grid, ConfigTableId table);

// Rows as FillMappingGrid; widths 400, 2000, 1400, 1600; column 0 centred; headers "PH#",
// "Description", "Var.", "Value"; fields 0 to 2; yields after each row.
BuildResult FillEpicGrid(StationState& state, GridId grid, ConfigTableId table, const BuildYield& yield);

// 21 rows, 2 columns, widths 600 and 2600, headers "Button" and "Label", rows 1 to 20 numbered.
void FillMfdGrid(StationState& state, GridId grid);

// Grid 7 after FillMappingGrid: seven columns with their widths and headers, field 2 in column 2,
// maGAUGES widened (state.gauges) with the servo motors folded in, and each folded motor number
// shown in column 5 (P4SERVO-1) or 6 (P4SERVO-2) on the grid row its field 3 names, which is the
// row of the gauge it follows; an empty or 0 field 3 names the header row.
void FillGaugeGrid(StationState& state);

// Start-up step 13: every builder in its order, the three yields, and the G-force read-outs
// lblBrisko(15), (24), (25) cleared. Stops at the first failure.
BuildResult buildStationGrids(StationState& state, const BuildYield& yield);

}  // namespace station
