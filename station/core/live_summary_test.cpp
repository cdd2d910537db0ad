#include "live_summary.h"

#include <gtest/gtest.h>

namespace station {
namespace {

TEST(LiveSummary, ReadsLampsDisplaysNeedlesAndAPigeonholeFromTheGrids)
{
    StationState s;
    s.table(ConfigTableId::PLED64_1) = ConfigTable(5);
    Grid& lamps = s.grid(GridId::Led64_1);
    lamps.setRows(5);
    const char* names[] = {"Master Caution", "Engine Fire", "Gear - Nose", "Canopy"};
    for (int r = 1; r <= 4; ++r)
        lamps.setText(r, 1, names[r - 1]);
    lamps.setText(1, 2, "*");
    lamps.setText(3, 2, "*");
    Grid& led = s.grid(GridId::TextLed_1);
    led.setText(1, 2, "FUELFLOW");
    led.setText(1, 3, "  3250");
    Grid& g = s.grid(GridId::Gauges);
    g.setRows(4);
    g.setCols(7);
    g.setText(1, 2, "KIAS");
    g.setText(1, 4, "350");
    g.setText(2, 2, "RPM");
    g.setText(2, 4, "85");
    g.setText(3, 2, "FTIT");
    g.setText(3, 4, "700");
    Grid& epic = s.grid(GridId::Epic);
    epic.setText(1, 0, "12");
    epic.setText(1, 2, "KIAS");
    epic.setText(1, 3, "350");
    EXPECT_EQ(liveSummary(s, 2.54),
              "t=2.5s  lamps 2/4 lit [Master Caution, Gear - Nose]  FUELFLOW \"3250\"  KIAS 350  RPM 85  PH12 KIAS=350"
              "  | Tarvex");

    for (int r = 1; r <= 4; ++r)
        lamps.setText(r, 2, "*");
    lamps.setText(2, 1, "Caution \xB0");  // 8-bit text comes out as UTF-8
    EXPECT_NE(liveSummary(s, 0).find("lamps 4/4 lit [Master Caution, Caution \u00B0, Gear - Nose, ...]"),
              std::string::npos);
}

TEST(LiveSummary, AnEmptyStationShowsOnlyItsLink)
{
    StationState s;
    s.window.statusText = "Falcon Inactive";
    s.window.message = "No Connection";
    EXPECT_EQ(liveSummary(s, 0), "t=0.0s  lamps 0/0 lit  | Falcon Inactive | No Connection");
}

}  // namespace
}  // namespace station
