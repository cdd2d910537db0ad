#include "grid.h"
#include "station_state.h"
#include "step_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace station {
namespace {

struct Recorder : GridObserver {
    std::vector<std::pair<int, int>> cells;
    int shapes = 0;
    void cellChanged(const Grid&, int row, int col) override { cells.emplace_back(row, col); }
    void shapeChanged(const Grid&) override { ++shapes; }
};

TEST(Grid, WritesOutsideTheGridFailAndChangeNothing)
{
    Grid g(3, 2);
    Recorder rec;
    g.setObserver(&rec);
    for (auto [r, c] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {99, 99}}) {
        EXPECT_FALSE(g.setText(r, c, "x")) << r << "," << c;
        EXPECT_FALSE(g.setColour(r, c, kColourGreen));
        EXPECT_FALSE(g.text(r, c).has_value());
        EXPECT_FALSE(g.select(r, c));
    }
    EXPECT_FALSE(g.setColWidth(2, 100));
    EXPECT_FALSE(g.setRows(0));
    EXPECT_TRUE(rec.cells.empty());
    EXPECT_EQ(rec.shapes, 0);
    EXPECT_EQ(g.generation(), 0u);
}

TEST(Grid, ObserverHearsOnlyRealChanges)
{
    Grid g(3, 3);
    Recorder rec;
    g.setObserver(&rec);
    EXPECT_TRUE(g.setText(1, 2, "75"));
    EXPECT_TRUE(g.setText(1, 2, "75"));  // same text: no change
    EXPECT_TRUE(g.setColour(2, 1, kColourRed));
    EXPECT_TRUE(g.setColour(2, 1, kColourRed));
    EXPECT_EQ(rec.cells, (std::vector<std::pair<int, int>>{{1, 2}, {2, 1}}));
    EXPECT_EQ(g.text(1, 2), "75");
    EXPECT_EQ(g.colour(2, 1), kColourRed);
    EXPECT_FALSE(g.colour(1, 1).has_value());
    EXPECT_TRUE(g.setColWidth(0, 400));
    EXPECT_TRUE(g.setColWidth(0, 400));
    EXPECT_TRUE(g.setColAlignment(2, Alignment::Centre));
    EXPECT_EQ(rec.shapes, 2);
    EXPECT_EQ(g.generation(), 4u);
}

TEST(Grid, ResizingKeepsRemainingCellsAndTheSelectionInside)
{
    Grid g(4, 3);
    EXPECT_EQ(g.currentRow(), 1);
    EXPECT_EQ(g.currentCol(), 1);
    g.setText(0, 0, "Port");
    g.setText(2, 2, "*");
    g.setColWidth(1, 3200);
    EXPECT_TRUE(g.select(3, 2));
    EXPECT_TRUE(g.setCols(7));
    EXPECT_EQ(g.text(0, 0), "Port");
    EXPECT_EQ(g.text(2, 2), "*");
    EXPECT_EQ(g.text(2, 6), "");
    EXPECT_EQ(g.colWidth(1), 3200);
    EXPECT_EQ(g.colWidth(6), kDefaultColumnWidth);
    EXPECT_TRUE(g.setRows(2));
    EXPECT_FALSE(g.text(2, 2).has_value());
    EXPECT_EQ(g.currentRow(), 1);
    EXPECT_EQ(g.currentCol(), 2);
    EXPECT_TRUE(g.setRows(5));
    EXPECT_EQ(g.text(4, 1), "");  // rows that come back are empty
    Grid header(1, 4);            // only the header row: the selection sits in it
    EXPECT_EQ(header.currentRow(), 0);
    EXPECT_EQ(header.currentCol(), 1);
}

TEST(StationState, GridsStartAtTheirDesignSizes)
{
    StationState s;
    for (std::size_t i = 0; i < kGridCount; ++i) {
        EXPECT_EQ(s.grids[i].rows(), kGrids[i].rows) << i;
        EXPECT_EQ(s.grids[i].cols(), kGrids[i].cols) << i;
    }
    EXPECT_EQ(s.grid(GridId::Epic).rows(), 12);
    EXPECT_EQ(s.grid(GridId::Devices).cols(), 3);
    EXPECT_EQ(s.window.brightness, 75);
    EXPECT_EQ(s.window.pollInterval, 100);
    EXPECT_EQ(s.window.statusText, "Tarvex");
}

TEST(StepTables, OutputStepsRunInOrderWithTheYieldAndTheEpicCondition)
{
    std::string trace;
    OutputSteps steps;
    for (int i = 1; i <= 11; ++i)
        if (i != 4)
            steps.set(static_cast<OutputStep>(i), [&trace, i] { trace += std::to_string(i) + " "; });
    const auto yield = [&trace] { trace += "y "; };

    StationFlags flags;
    steps.run(flags, yield);
    EXPECT_EQ(trace, "1 2 3 y 5 6 7 8 9 11 ");
    for (auto [open, anyway] : std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {true, true}}) {
        trace.clear();
        flags.epicOpen = open;
        flags.updateEpicAnyway = anyway;
        steps.run(flags, yield);
        EXPECT_EQ(trace, "1 2 3 y 5 6 7 8 9 10 11 ");
    }
}

TEST(StepTables, EpicConditionIsReadWhenItsTurnComes)
{
    StationFlags flags;
    std::string trace;
    OutputSteps steps;
    steps.set(OutputStep::GaugeServos, [&] { flags.epicOpen = true; });  // e.g. a click in a yield
    steps.set(OutputStep::Epic, [&] { trace += "epic"; });
    steps.run(flags, {});
    EXPECT_EQ(trace, "epic");
}

TEST(StepTables, ShutdownStepsRunInOrderAndEmptyOnesAreSkipped)
{
    std::vector<int> order;
    ShutdownSteps steps;
    for (int i : {7, 1, 3, 6, 2})
        steps.set(static_cast<ShutdownStep>(i), [&order, i] { order.push_back(i); });
    steps.run();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 6, 7}));
}

}  // namespace
}  // namespace station
