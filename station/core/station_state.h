// The station's window-level state as plain data: the flags every pass reads, the values of the
// window's controls that the passes read or write, the station record, the configuration tables and
// the thirteen mapping grids. The station model owns one; passes take what they need from it.
#pragma once

#include "board_slots.h"
#include "calibration.h"
#include "config_file.h"
#include "flightdata/flight_data.h"
#include "grid.h"

#include <array>
#include <cstdint>
#include <unordered_set>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace station {

// ---- Mapping grids: grdMondrel(0..12) --------------------------------------------------------

enum class GridId : int {
    Led64_1 = 0, Led64_2 = 1, Kit_1 = 2, TextLed_1 = 3, Devices = 4, Kit_2 = 5, TextLcd_1 = 6,
    Gauges = 7, MfdLeft = 8, MfdRight = 9, Epic = 10, TextLed_2 = 11, TextLcd_2 = 12,
};

// Each grid once: what it is before its builder runs (and so what a missing section leaves), the
// table it shows and, for the grids an output pass writes, the slot whose board that pass drives.
struct GridInfo {
    GridId id;
    int rows;
    int cols;
    std::optional<ConfigTableId> table;
    std::optional<BoardSlot> slot;
};
inline constexpr std::array<GridInfo, 13> kGrids{{
    {GridId::Led64_1, 65, 3, ConfigTableId::PLED64_1, BoardSlot::Led64_1},
    {GridId::Led64_2, 65, 3, ConfigTableId::PLED64_2, BoardSlot::Led64_2},
    {GridId::Kit_1, 16, 3, ConfigTableId::P01616_1, BoardSlot::Kit_1},
    {GridId::TextLed_1, 5, 4, ConfigTableId::PTLED_1, BoardSlot::TextLed_1},
    {GridId::Devices, 2, 3, std::nullopt, std::nullopt},
    {GridId::Kit_2, 16, 3, ConfigTableId::P01616_2, BoardSlot::Kit_2},
    {GridId::TextLcd_1, 3, 4, ConfigTableId::PTLCD_1, BoardSlot::TextLcd_1},
    {GridId::Gauges, 2, 4, ConfigTableId::GAUGES, std::nullopt},
    {GridId::MfdLeft, 65, 2, std::nullopt, std::nullopt},
    {GridId::MfdRight, 65, 2, std::nullopt, std::nullopt},
    {GridId::Epic, 12, 4, ConfigTableId::EPICAnalogs, std::nullopt},
    {GridId::TextLed_2, 5, 4, ConfigTableId::PTLED_2, BoardSlot::TextLed_2},
    {GridId::TextLcd_2, 3, 4, ConfigTableId::PTLCD_2, BoardSlot::TextLcd_2},
}};
inline constexpr std::size_t kGridCount = kGrids.size();

constexpr const GridInfo& gridInfo(GridId id) { return kGrids[static_cast<std::size_t>(id)]; }

namespace detail {
constexpr bool gridsInOrder()
{
    for (std::size_t i = 0; i < kGridCount; ++i)
        if (static_cast<std::size_t>(kGrids[i].id) != i)
            return false;
    return true;
}
}  // namespace detail
static_assert(detail::gridsInOrder(), "kGrids: one row per GridId, in grdMondrel's order");

// ---- Flags -----------------------------------------------------------------------------------

struct StationFlags {
    bool simulatorActive = false;       // the data server reports the simulator's area attached
    bool screenUpdate = true;           // "Update Lights/Gauges - Not Screen" is clear
    bool activityReplyPending = false;  // "X" sent, its Boolean answer not yet read
    bool speedBrakeOpen = false;        // SpeedBrake > 0 at the last poll
    bool epicOpen = false;              // mbEpicOpen
    bool updateEpicAnyway = false;      // mbUpdateEpicAnyway
};

// ---- Controls --------------------------------------------------------------------------------

// chkBrisko(n)
enum class CheckBox : int { NoScreenUpdate = 0, AllLampsOn = 1, UpdateEpicAnyway = 2 };

// lblBrisko(n) that the passes write.
inline constexpr int kLabelDed = 0;        // DED lines, Courier New
inline constexpr int kLabelPfl = 2;        // PFD lines, Courier New
inline constexpr int kLabelGForce = 15;    // G-force read-out
inline constexpr int kLabelServo1 = 24;    // G-suit servo 1 read-out
inline constexpr int kLabelServo2 = 25;    // G-suit servo 2 read-out
inline constexpr std::size_t kLabelCount = 26;

struct Slider {
    int min;
    int max;
    int value;
};
inline constexpr Slider kBrightnessSlider{50, 100, 75};  // sldBrisko(0): "Day" to "Night"
inline constexpr Slider kPollSlider{1, 250, 100};        // sldBrisko(1): poll interval in ms

template <std::size_t N>
constexpr std::array<bool, N> allTrue()
{
    std::array<bool, N> a{};
    for (bool& b : a)
        b = true;
    return a;
}

// tabBrisko's "Switches" tab, disabled by start-up until --switches asks for it.
inline constexpr std::size_t kTabSwitches = 9;

struct WindowState {
    int brightness = kBrightnessSlider.value;  // sldBrisko(0)
    int pollInterval = kPollSlider.value;      // sldBrisko(1), also tmrBrisko's interval
    std::array<bool, 3> checks{};              // chkBrisko(0..2)
    std::optional<ConnectType> connectType;    // the selected optConnectType, none at start
    bool tcpCaptionBold = false;               // optConnectType(0)'s caption
    std::string address;                       // fldBrisko(0)
    std::string port;                          // fldBrisko(1)
    bool addressEnabled = true;
    bool portEnabled = true;
    std::string message;                       // lblTCPIPMsg
    std::string timerValue;                    // lblTimerValue
    std::string statusText = "Tarvex";         // status bar panel 2
    std::string notice;                        // status bar panel 1 when set: the last thing refused
    std::array<std::string, kLabelCount> labels;  // lblBrisko(n)

    // Set by start-up, applied by the window.
    std::string title;                         // the window's caption
    std::optional<int> topTwips;               // placement: top edge, twips
    int rightMarginTwips = 0;                  // placement: gap to the screen's right edge
    bool placed = false;                       // start-up has placed the window
    std::array<bool, 10> tabVisible = allTrue<10>();  // tabBrisko's tabs
    std::array<bool, 10> tabEnabled = allTrue<10>();
    bool siocEnabled = true;                   // fraBrisko(20) and its controls

    bool checked(CheckBox box) const { return checks[static_cast<std::size_t>(box)]; }
};

// ---- Refused writes --------------------------------------------------------------------------

// One output of one board (serial, operation, index) in one key.
class RefusalMemory {
public:
    static std::uint64_t key(std::int32_t serial, int operation, int index)
    {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(serial)) << 24) |
               (static_cast<std::uint64_t>(operation & 0xff) << 16) | static_cast<std::uint64_t>(index & 0xffff);
    }
    // True when this refusal is the first since the output last worked (or ever): say it.
    bool refused(std::uint64_t k) { return m_failing.insert(k).second; }
    void worked(std::uint64_t k)
    {
        if (!m_failing.empty()) m_failing.erase(k);
    }
    bool anyFailing() const { return !m_failing.empty(); }

private:
    std::unordered_set<std::uint64_t> m_failing;
};

// ---- Test mode -------------------------------------------------------------------------------

// One output being tested: a row of a lamp, text or gauge grid (data row, from 0). While it runs
// the poll leaves that output's device write to the test.
struct OutputTest {
    GridId grid;
    std::size_t row;
};

// ---- The whole state -------------------------------------------------------------------------

struct StationState {
    StationFlags flags;
    WindowState window;
    fd::FlightData record;  // the station record
    // The twelve configuration tables (maPLED64_1 ...); empty where the file lacks the section.
    std::array<std::optional<ConfigTable>, kConfigTableCount> tables;
    // maGAUGES once widened to seven columns by the gauge grid's builder.
    std::optional<GaugeTable> gauges;
    // [CALIBRATION], resolved once; read again when the file changes on disk.
    Calibrations calibrations;
    // Outputs whose last write was refused and said so: said again only after one works.
    RefusalMemory refusals;
    std::optional<OutputTest> outputTest;

    bool underTest(GridId id, std::size_t row) const
    {
        return outputTest && outputTest->grid == id && outputTest->row == row;
    }
    std::array<Grid, kGridCount> grids = makeGrids();

    // Each table's revision moves whenever the table may change: at every writable access through
    // table() and when start-up replaces them all. What a pass reads from a table once and keeps
    // (lamp rules, EPIC rows) it reads again once the revision has moved.
    std::array<std::uint64_t, kConfigTableCount> revisions{};

    std::optional<ConfigTable>& table(ConfigTableId id)
    {
        ++revisions[static_cast<std::size_t>(id)];
        return tables[static_cast<std::size_t>(id)];
    }
    const std::optional<ConfigTable>& table(ConfigTableId id) const
    {
        return tables[static_cast<std::size_t>(id)];
    }
    // For a pass that writes only a table's value column (field 3), which nothing reads and keeps:
    // the revision stays.
    std::optional<ConfigTable>& valueColumns(ConfigTableId id) { return tables[static_cast<std::size_t>(id)]; }
    std::uint64_t revision(ConfigTableId id) const { return revisions[static_cast<std::size_t>(id)]; }
    void tablesReplaced()
    {
        for (std::uint64_t& r : revisions)
            ++r;
    }
    Grid& grid(GridId id) { return grids[static_cast<std::size_t>(id)]; }
    const Grid& grid(GridId id) const { return grids[static_cast<std::size_t>(id)]; }

    static std::array<Grid, kGridCount> makeGrids()
    {
        std::array<Grid, kGridCount> grids;
        for (std::size_t i = 0; i < kGridCount; ++i)
            grids[i] = Grid(kGrids[i].rows, kGrids[i].cols);
        return grids;
    }
};

}  // namespace station
