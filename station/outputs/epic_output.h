// The EPIC card seen from the station: opening and closing it through libnestwire, and the EPIC
// cycle that walks the EPIC table, hands each known keyword's flight value and pigeonhole to the
// library, sends it, and shows every row's value text in the table and the EPIC grid.
#pragma once

#include "device_management.h"  // the EPIC card's device row
#include "nestwire_binding.h"
#include "output_hooks.h"
#include "rows_per_revision.h"
#include "station/core/number_text.h"
#include "station/core/station_state.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station {

// "Epic Not Detected", titled with the program's own name.
inline constexpr std::string_view kEpicNotDetected = "Epic Not Detected";
inline constexpr std::string_view kEpicMessageTitle = "Mondrel";

// DeviceManagement::addDeviceRow; the card's row is kEpicRowNumber, kEpicRowName, no version, no serial.
using AddDeviceRowFn = std::function<void(std::int16_t number, std::string_view name, std::string_view version,
                                          std::string_view serial)>;

// btnOpenEpic: mbEpicOpen := whether the library reports a card open; "Epic Not Detected" when it
// does not (a library that cannot be called counts as no card); the "EPIC USB" row either way.
void OpenEpicCard(StationState& state, NestwireBinding& nestwire, const OutputHooks& hooks,
                  const AddDeviceRowFn& addDeviceRow);
// btnCloseEpic and the shutdown: mbEpicOpen := false when the library reports no card open (or
// cannot be called), true otherwise.
void CloseEpicCard(StationState& state, NestwireBinding& nestwire);
// Poll step 10: every row of the EPIC table in order, then one yield. Library calls only while
// mbEpicOpen; a missing EPIC table is a table without rows.
void UpdateEpicGauges(StationState& state, NestwireBinding& nestwire, const OutputHooks& hooks);

// The EPIC table's rows read once: each row's keyword and pigeonhole, read again only when the
// table's revision moves (or another table is passed), and each row's last value text with the
// value it was made from. Holds no reference into the table, only copies of what it read.
class EpicRows {
private:
    friend void UpdateEpicGauges(StationState&, NestwireBinding&, const OutputHooks&, EpicRows&);
    struct Row {
        std::optional<std::uint8_t> keyword;  // its place in the keyword table; none for an unknown keyword
        std::optional<std::int32_t> pigeonhole;  // column 0; none when it is no number
        bool hasText = false;
        bool valueSingle = false;
        double value = 0;  // what `text` was made from
        NumberText text;
        bool hasInteger = false;
        double integerFrom = 0;  // what `integer` was made from
        std::optional<std::int32_t> integer;
    };
    std::vector<Row>& resolve(const ConfigTable* table, std::uint64_t revision);
    RowsPerRevision<Row> m_rows;
};
// The EPIC cycle as the station runs it, with the rows kept from cycle to cycle in `rows`.
void UpdateEpicGauges(StationState& state, NestwireBinding& nestwire, const OutputHooks& hooks, EpicRows& rows);

// The keywords of the EPIC table, upper case, in table order.
std::vector<std::string_view> epicKeywords();
// Every export the station calls: OpenEpic, CloseEpic and those of the keyword table.
const std::vector<std::string>& nestwireExports();

}  // namespace station
