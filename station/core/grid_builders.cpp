#include "station/core/grid_builders.h"

#include "flightdata/numbers.h"
#include "station/core/number_text.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace station {

namespace {

struct Column {
    int width;
    std::string_view header;
};

constexpr std::array<Column, 3> kMappingColumns{{{400, "Port"}, {3200, "Description"}, {300, ""}}};
constexpr std::array<Column, 7> kGaugeGridColumns{{
    {500, "Port"}, {3000, "Description"}, {1500, "Variable"}, {1200, "Value"}, {1200, "Adjusted"},
    {500, "P4S1"}, {500, "P4S2"},
}};
constexpr std::array<Column, 4> kEpicColumns{{{400, "PH#"}, {2000, "Description"}, {1400, "Var."}, {1600, "Value"}}};
constexpr std::array<Column, 4> kTextLcdColumns{{{300, "Ln"}, {1800, "Label"}, {900, "Var"}, {2000, "Value"}}};
// TextLED keeps column 0 as FillMappingGrid left it.
constexpr std::array<Column, 3> kTextLedColumns{{{1800, ""}, {1400, "Variable"}, {1200, "Value"}}};
constexpr std::array<Column, 2> kMfdColumns{{{600, "Button"}, {2600, "Label"}}};
constexpr int kMfdRows = 21;

template <std::size_t N>
void setColumns(Grid& grid, const std::array<Column, N>& columns, int first = 0, bool headers = true)
{
    for (std::size_t i = 0; i < N; ++i) {
        const int col = first + static_cast<int>(i);
        grid.setColWidth(col, columns[i].width);
        if (headers) grid.setText(0, col, columns[i].header);
    }
}

// Steps of the builders that stop at their first failure.
class Strict {
public:
    Strict(std::string_view routine, GridId grid) : m_routine(routine), m_grid(grid) {}

    const ConfigTable* table(const StationState& state, ConfigTableId id)
    {
        const std::optional<ConfigTable>& table = state.table(id);
        if (table) return &*table;
        fail("Subscript out of range: Mondrel.cfg has no [" + std::string(tableInfo(id).section) + "] section");
        return nullptr;
    }
    bool write(Grid& grid, int row, int col, std::string_view text)
    {
        if (grid.setText(row, col, text)) return true;
        fail("Subscript out of range: grid " + std::to_string(static_cast<int>(m_grid)) + " has no cell (" +
             std::to_string(row) + ", " + std::to_string(col) + ")");
        return false;
    }
    bool check(bool ok, std::string_view what)
    {
        if (!ok) fail(std::string(what));
        return ok;
    }
    BuildResult result() const { return m_failure; }

private:
    void fail(std::string description)
    {
        m_failure = StartupFailure{std::move(description), std::string(m_routine), kErrSubscript};
    }
    std::string_view m_routine;
    GridId m_grid;
    BuildResult m_failure;
};

int lastRow(const ConfigTable& table) { return static_cast<int>(table.size()) - 1; }

// Column 2 from field 2 for the table's data rows (all rows but the trailing empty one).
BuildResult addVariableColumn(StationState& state, GridId id, ConfigTableId tableId, std::string_view routine)
{
    Strict strict(routine, id);
    const ConfigTable* table = strict.table(state, tableId);
    if (!table) return strict.result();
    Grid& grid = state.grid(id);
    for (int r = 0; r < lastRow(*table); ++r)
        if (!strict.write(grid, r + 1, 2, (*table)[static_cast<std::size_t>(r)][2])) break;
    return strict.result();
}

}  // namespace

void FillMappingGrid(StationState& state, GridId id, ConfigTableId tableId, const BuildYield& yield)
{
    Grid& grid = state.grid(id);
    const std::optional<ConfigTable>& table = state.table(tableId);
    if (table) grid.setRows(lastRow(*table) + 1);
    setColumns(grid, kMappingColumns);
    grid.setColAlignment(2, Alignment::Centre);
    if (table) {
        for (int r = 1; r <= lastRow(*table); ++r) {
            const ConfigRow& row = (*table)[static_cast<std::size_t>(r - 1)];
            grid.setText(r, 0, row[0]);
            grid.setText(r, 1, row[1]);
        }
    }
    if (yield) yield();
}

BuildResult AddTextLedColumns(StationState& state, GridId id, ConfigTableId tableId)
{
    Grid& grid = state.grid(id);
    setColumns(grid, kTextLedColumns, 1, false);
    grid.setColAlignment(3, Alignment::Right);
    grid.setText(0, 2, kTextLedColumns[1].header);
    grid.setText(0, 3, kTextLedColumns[2].header);
    return addVariableColumn(state, id, tableId, "AddTextLedColumns");
}

BuildResult AddTextLcdColumns(StationState& state, GridId id, ConfigTableId tableId)
{
    Grid& grid = state.grid(id);
    setColumns(grid, kTextLcdColumns);
    grid.setColAlignment(3, Alignment::Right);
    return addVariableColumn(state, id, tableId, "AddTextLcdColumns");
}

BuildResult FillEpicGrid(StationState& state, GridId id, ConfigTableId tableId, const BuildYield& yield)
{
    Strict strict("FillEpicGrid", id);
    const ConfigTable* table = strict.table(state, tableId);
    if (!table) return strict.result();
    // Copied: the yields below may run anything, and the row count is fixed from here on.
    const ConfigTable rows = *table;
    Grid& grid = state.grid(id);
    if (!strict.check(grid.setRows(lastRow(rows) + 1), "Invalid row count")) return strict.result();
    setColumns(grid, kEpicColumns);
    grid.setColAlignment(0, Alignment::Centre);
    for (int r = 1; r <= lastRow(rows); ++r) {
        const ConfigRow& row = rows[static_cast<std::size_t>(r - 1)];
        for (int c = 0; c < 3; ++c)
            if (!strict.write(state.grid(id), r, c, row[static_cast<std::size_t>(c)])) return strict.result();
        if (yield) yield();
    }
    return strict.result();
}

void FillMfdGrid(StationState& state, GridId id)
{
    Grid& grid = state.grid(id);
    grid.setRows(kMfdRows);
    grid.setCols(static_cast<int>(kMfdColumns.size()));
    setColumns(grid, kMfdColumns);
    for (int r = 1; r < kMfdRows; ++r) grid.setText(r, 0, integerText(r));
}

void FillGaugeGrid(StationState& state)
{
    Grid& grid = state.grid(GridId::Gauges);
    grid.setCols(static_cast<int>(kGaugeGridColumns.size()));
    setColumns(grid, kGaugeGridColumns);
    const std::optional<ConfigTable>& gauges = state.table(ConfigTableId::GAUGES);
    if (!gauges) return;
    // Every row, the trailing empty one included; its grid row does not exist and is skipped.
    for (std::size_t r = 0; r < gauges->size(); ++r) grid.setText(static_cast<int>(r) + 1, 2, (*gauges)[r][2]);

    const std::optional<ConfigTable>& servo1 = state.table(ConfigTableId::P4SERVO_1);
    const std::optional<ConfigTable>& servo2 = state.table(ConfigTableId::P4SERVO_2);
    state.gauges = widenGaugeTable(*gauges, servo1, servo2);

    // The same rows widenGaugeTable folds in: the first four, naming a row the gauge table has.
    const auto show = [&](const std::optional<ConfigTable>& servo, std::size_t column) {
        if (!servo) return;
        for (std::size_t i = 0; i < std::min(servo->size(), kServoRowsFolded); ++i) {
            const ConfigRow& motor = (*servo)[i];
            const std::optional<std::int32_t> target = fd::textToLong(motor[3]);
            if (!target || *target < 0 || static_cast<std::size_t>(*target) >= gauges->size()) continue;
            grid.setText(*target, static_cast<int>(column), motor[0]);
        }
    };
    show(servo1, kGaugeP4S1Column);
    show(servo2, kGaugeP4S2Column);
}

BuildResult buildStationGrids(StationState& state, const BuildYield& yield)
{
    const auto pause = [&] {
        if (yield) yield();
    };
    FillMappingGrid(state, GridId::Led64_1, ConfigTableId::PLED64_1, yield);
    FillMappingGrid(state, GridId::Led64_2, ConfigTableId::PLED64_2, yield);
    pause();
    FillMappingGrid(state, GridId::Kit_1, ConfigTableId::P01616_1, yield);
    FillMappingGrid(state, GridId::Kit_2, ConfigTableId::P01616_2, yield);
    pause();

    struct TextGrid {
        GridId grid;
        ConfigTableId table;
        BuildResult (*extra)(StationState&, GridId, ConfigTableId);
    };
    constexpr std::array<TextGrid, 4> kTextGrids{{
        {GridId::TextLed_1, ConfigTableId::PTLED_1, &AddTextLedColumns},
        {GridId::TextLed_2, ConfigTableId::PTLED_2, &AddTextLedColumns},
        {GridId::TextLcd_1, ConfigTableId::PTLCD_1, &AddTextLcdColumns},
        {GridId::TextLcd_2, ConfigTableId::PTLCD_2, &AddTextLcdColumns},
    }};
    for (const TextGrid& text : kTextGrids) {
        FillMappingGrid(state, text.grid, text.table, yield);
        if (BuildResult failure = text.extra(state, text.grid, text.table)) return failure;
    }

    FillMappingGrid(state, GridId::Gauges, ConfigTableId::GAUGES, yield);
    FillGaugeGrid(state);
    if (BuildResult failure = FillEpicGrid(state, GridId::Epic, ConfigTableId::EPICAnalogs, yield)) return failure;

    for (const int label : {kLabelGForce, kLabelServo1, kLabelServo2})
        state.window.labels[static_cast<std::size_t>(label)].clear();

    FillMfdGrid(state, GridId::MfdLeft);
    FillMfdGrid(state, GridId::MfdRight);
    pause();
    return std::nullopt;
}

}  // namespace station
