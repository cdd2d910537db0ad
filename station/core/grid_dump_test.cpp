#include "station/core/grid_dump.h"

#include "station/core/station_state.h"

#include <gtest/gtest.h>

namespace station {
namespace {

TEST(GridDump, EveryGridWithItsRowsAndColours)
{
    StationState state;
    Grid& devices = state.grid(GridId::Devices);
    devices.setRows(2);
    devices.setText(0, 0, "#");
    devices.setText(1, 1, "Caf\xE9 \"1\"\r");
    devices.setColour(1, 1, kColourGreen);
    devices.setColour(0, 2, kColourRed);
    const std::string json = gridDumpJson(state.grids);

    EXPECT_EQ(json.rfind("{\"grids\":[{\"index\":0,\"rows\":[[\"\",\"\",\"\"],", 0), 0u) << json.substr(0, 80);
    const std::string grid4 = "{\"index\":4,\"rows\":[[\"#\",\"\",\"\"],[\"\",\"Caf\xC3\xA9 \\\"1\\\"\\r\",\"\"]],"
                              "\"colours\":[{\"row\":0,\"col\":2,\"colour\":255},{\"row\":1,\"col\":1,\"colour\":65280}]}";
    EXPECT_NE(json.find(grid4), std::string::npos) << json;
    EXPECT_NE(json.find("{\"index\":12,"), std::string::npos);
    EXPECT_EQ(json.find("{\"index\":13,"), std::string::npos);
    EXPECT_NE(json.find("\"colours\":[]}"), std::string::npos);
    EXPECT_EQ(json.substr(json.size() - 3), "]}\n");
}

}  // namespace
}  // namespace station
