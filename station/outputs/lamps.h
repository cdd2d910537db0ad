// The cockpit's lamps: the four lamp tables turned into LED-64 brightness values and InterfaceKit
// output states on every poll, the "*" marks of the lamp grids, and the lamp test behind
// "All Lamps On", which also switches everything off at shutdown.
#pragma once

#include "output_hooks.h"
#include "rows_per_revision.h"
#include "station/core/config_file.h"
#include "station/core/station_state.h"

#include "devices/device.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace station {

// The derived lamps (selector 0), chosen by their description compared letter for letter.
inline constexpr std::string_view kOuterMarker = "HSI - Outer Marker Beacon";
inline constexpr std::string_view kMiddleMarker = "HSI - Middle Marker Beacon";
inline constexpr std::string_view kInnerMarker = "HSI - Inner Marker Beacon";
inline constexpr std::string_view kSpeedBrakeLamp = "Left Console - Speed Brake (Bit)";
inline constexpr std::string_view kLeftGearLamp = "Gear - Left Gear Down (Bit)";
inline constexpr std::string_view kRightGearLamp = "Gear - Right Gear Down (Bit)";
inline constexpr std::string_view kNoseGearLamp = "Gear - Nose Gear Down (Bit)";

// Lamp table columns.
inline constexpr std::size_t kLampOutputField = 0;
inline constexpr std::size_t kLampDescriptionField = 1;
inline constexpr std::size_t kLampMaskField = 2;
inline constexpr std::size_t kLampSelectorField = 3;
// The lamp grids' mark column: "*" while lit.
inline constexpr int kLampMarkColumn = 2;
inline constexpr std::string_view kLitMark = "*";

struct LampRowState {
    enum class Verdict {
        Lit,
        Dark,
        EndOfPass,  // the selector names no bit word: this row and the rest stay as they are
    };
    Verdict verdict = Verdict::Dark;
    // The board output; empty when field 0 does not fit a 16-bit integer (nothing is sent then).
    std::optional<std::int16_t> output;

    bool lit() const { return verdict == Verdict::Lit; }
};

// What a lamp row's cells say, read once: the board output and where the lamp's state comes from.
struct LampRule {
    enum class Kind : std::uint8_t {
        Dark,       // names no state of its own
        EndOfPass,  // the selector names no bit word
        Bits,       // a bit word under a mask
        Derived,    // selector 0: one of the seven lamps with a rule of their own
    };
    Kind kind = Kind::Dark;
    std::optional<std::int16_t> output;
    int selector = 0;       // Bits: 1 to 4, the bit word
    std::int32_t mask = 0;  // Bits
    bool (*derived)(const fd::FlightData& record, const StationFlags& flags) = nullptr;  // Derived: its rule
};

// A row that names no state of its own (selector 0 with a description none of the seven, a
// selector that is no number, a mask beyond a signed 32-bit integer) is dark.
LampRule lampRule(const ConfigRow& row);
LampRowState lampRowState(const LampRule& rule, const fd::FlightData& record, const StationFlags& flags);

// One lamp row against the station record.
inline LampRowState lampRowState(const ConfigRow& row, const fd::FlightData& record, const StationFlags& flags)
{
    return lampRowState(lampRule(row), record, flags);
}

// A lamp table's rules kept from poll to poll beside the cells they were read from, so a poll
// reads a row's numbers again only once its cells differ from the kept ones.
class LampRules {
public:
    const LampRule& rule(std::size_t index, const ConfigRow& row);

    // The rules of every data row of `table`, read once and kept until the table's `revision`
    // moves (or another table is passed). Holds copies only, never a reference into the table.
    const std::vector<LampRule>& compiled(const std::optional<ConfigTable>& table, std::uint64_t revision);

private:
    RowsPerRevision<LampRule> m_compiled;

    struct Kept {
        ConfigRow cells;
        LampRule rule;
        bool read = false;  // an entry made by growing the list holds no reading yet
    };
    std::vector<Kept> m_rows;
};

// One lamp pass over the data rows of `table` (every row but the last, empty one). The board says
// what it is: an LED-64 takes brightness values, an InterfaceKit output states, any other board
// nothing; `board` may be nullptr. A refused write is skipped. The marks follow only while the screen-update flag is set. Events run once at the end.
// `rules`, kept by the caller for this pass from poll to poll, saves reading the rows every time.
void UpdateLamps(StationState& state, GridId grid, const std::optional<ConfigTable>& table,
                 devices::Device* board, const OutputHooks& hooks, LampRules* rules = nullptr);
// The pass as the station runs it: the table's rules compiled once per revision in `rules`.
void UpdateLamps(StationState& state, GridId grid, const std::optional<ConfigTable>& table, std::uint64_t revision,
                 devices::Device* board, const OutputHooks& hooks, LampRules& rules);

// The poll's lamp passes, in order.
inline constexpr std::array<OutputPass, 4> kLampPasses =
    outputPasses(GridId::Led64_1, GridId::Led64_2, GridId::Kit_1, GridId::Kit_2);

// Everything the lamp test reaches.
struct LampTestDevices {
    devices::Device* led1 = nullptr;      // pViperLED_1
    devices::Device* led2 = nullptr;      // pViperLED_2
    devices::Device* kit1 = nullptr;      // pViper01616_1
    devices::Device* kit2 = nullptr;      // pViper01616_2
    devices::Device* textLcd1 = nullptr;  // pViperTextLCD_1
    devices::Device* textLcd2 = nullptr;  // pViperTextLCD_2
    devices::Device* textLed1 = nullptr;  // pViperTextLED_1
    devices::Device* textLed2 = nullptr;  // pViperTextLED_2
};
// What the slots hold now.
LampTestDevices lampTestDevices(const DeviceManagement& management);

inline constexpr std::string_view kTextLedTestText = "1234";

// The lamp test: every InterfaceKit output := on, every LED := brightness or 0, the TextLCD test
// lines, "1234" on each TextLED line that has a table row, and, with `setBrightness`, the TextLED
// brightness. No grid is written, no event runs; a refused write is skipped.
void SetAllLamps(const StationState& state, const LampTestDevices& devices, bool on, bool setBrightness);

}  // namespace station
