// Mondrel.cfg: the station's only configuration. The parse is a pure function of the file's bytes;
// locating and reading the file is config_location.h's business.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station {

// ---- Tables ----------------------------------------------------------------------------------

// One row of a mapping table: fields 0 to 3 exactly as read (no trimming, no quoting).
// The station addresses cells as (column, row); here a table is a vector of rows, so cell
// (c, r) is table[r][c].
inline constexpr std::size_t kConfigColumns = 4;
using ConfigRow = std::array<std::string, kConfigColumns>;
using ConfigTable = std::vector<ConfigRow>;

// A table section with no data rows still gives this many empty rows.
inline constexpr std::size_t kEmptySectionRows = 3;

enum class ConfigTableId {
    PLED64_1, PLED64_2, P01616_1, P01616_2, PTLED_1, PTLED_2, PTLCD_1, PTLCD_2,
    GAUGES, EPICAnalogs, P4SERVO_1, P4SERVO_2,
};
inline constexpr std::size_t kConfigTableCount = 12;

struct ConfigTableInfo {
    ConfigTableId id;
    std::string_view section;   // name between the brackets, compared case-sensitively
    std::string_view variable;  // the station's window-level table
    bool required;              // start-up cannot build its grids without it
};

// In file-format order; indexed by ConfigTableId.
inline constexpr std::array<ConfigTableInfo, kConfigTableCount> kConfigTables{{
    {ConfigTableId::PLED64_1, "PLED64-1", "maPLED64_1", false},
    {ConfigTableId::PLED64_2, "PLED64-2", "maPLED64_2", false},
    {ConfigTableId::P01616_1, "P01616-1", "maP01616_1", false},
    {ConfigTableId::P01616_2, "P01616-2", "maP01616_2", false},
    {ConfigTableId::PTLED_1, "PTLED-1", "maPTLED_1", true},
    {ConfigTableId::PTLED_2, "PTLED-2", "maPTLED_2", true},
    {ConfigTableId::PTLCD_1, "PTLCD-1", "maPTLCD_1", true},
    {ConfigTableId::PTLCD_2, "PTLCD-2", "maPTLCD_2", true},
    {ConfigTableId::GAUGES, "GAUGES", "maGAUGES", false},
    {ConfigTableId::EPICAnalogs, "EPICAnalogs", "maEPICAnalogs", true},
    {ConfigTableId::P4SERVO_1, "P4SERVO-1", "maP4SERVO_1", false},
    {ConfigTableId::P4SERVO_2, "P4SERVO-2", "maP4SERVO_2", false},
}};

constexpr const ConfigTableInfo& tableInfo(ConfigTableId id)
{
    return kConfigTables[static_cast<std::size_t>(id)];
}
static_assert([] {
    for (std::size_t i = 0; i < kConfigTableCount; ++i)
        if (static_cast<std::size_t>(kConfigTables[i].id) != i)
            return false;
    return kConfigTableCount == static_cast<std::size_t>(ConfigTableId::P4SERVO_2) + 1;
}(), "kConfigTables: one row per ConfigTableId, in its order");

// ---- Values ----------------------------------------------------------------------------------

enum class ConfigValueKind {
    ServerAddress,     // "TCPIP-IP": into the address box fldBrisko(0)
    ServerPort,        // "TCPIP-PORT": into the port box fldBrisko(1)
    ConnectType,       // "COMPREF": selects optConnectType and connects at once
    NoScreenUpdate,    // "NOSCREENUPDATE": chkBrisko(0)
    UpdateEpicAnyway,  // "UPDATEEPICANYWAY": chkBrisko(2)
};

struct ConfigValueInfo {
    ConfigValueKind kind;
    std::string_view section;
};

inline constexpr std::array<ConfigValueInfo, 5> kConfigValues{{
    {ConfigValueKind::ServerAddress, "TCPIP-IP"},
    {ConfigValueKind::ServerPort, "TCPIP-PORT"},
    {ConfigValueKind::ConnectType, "COMPREF"},
    {ConfigValueKind::NoScreenUpdate, "NOSCREENUPDATE"},
    {ConfigValueKind::UpdateEpicAnyway, "UPDATEEPICANYWAY"},
}};

std::string_view valueSectionName(ConfigValueKind kind);

// The option index of optConnectType: 0 is TCP/IP, 1 is DCOM.
enum class ConnectType { TcpIp = 0, Dcom = 1 };

// "COMPREF": exactly "DCOM" selects DCOM, anything else (even "dcom") TCP/IP.
ConnectType connectTypeFromValue(std::string_view value);
// The two switches: "TRUE" in any letter case checks the box, anything else clears it.
bool switchFromValue(std::string_view value);

// One value line, as an effect the station applies in file order while loading.
struct ConfigValue {
    ConfigValueKind kind;
    std::string text;   // up to the line's end or its first ","
    std::size_t line;   // 1-based line of the value

    ConnectType connectType() const { return connectTypeFromValue(text); }
    bool checked() const { return switchFromValue(text); }
};

// ---- The whole file --------------------------------------------------------------------------

// One section as it stands in the file, known or not, for readers of sections the twelve tables do
// not hold ([CALIBRATION]) and for the checker's line numbers.
struct ConfigSection {
    std::string name;
    std::size_t headerLine = 0;            // 1-based
    bool isValue = false;                  // one of the five value sections
    std::vector<ConfigRow> rows;           // data rows of a table section, as read
    std::vector<std::size_t> rowLines;     // the line of each data row
    std::vector<std::size_t> blankLines;   // empty lines between two of its rows
};

struct StationConfig {
    std::vector<ConfigValue> values;  // file order; a repeated section appears each time
    // Unset when the section is absent; a later occurrence of a section replaces the earlier.
    std::array<std::optional<ConfigTable>, kConfigTableCount> tables;
    // Every section in file order, a repeated one each time.
    std::vector<ConfigSection> sections;

    const std::optional<ConfigTable>& table(ConfigTableId id) const
    {
        return tables[static_cast<std::size_t>(id)];
    }
    // Section names of the required tables that the file lacks, in table order.
    std::vector<std::string_view> missingRequiredSections() const;
};

// Why parsing stopped; the user always sees formatErrorMessage(), the reason and line help a
// builder find the spot.
struct ConfigFormatError {
    std::size_t line;        // 1-based line where parsing stopped
    std::string_view reason; // a short phrase in English
};

struct ConfigParseResult {
    // What was read before any error: values already applied stay applied, tables complete so far.
    StationConfig config;
    std::optional<ConfigFormatError> error;
};

// Parses the file's bytes. Lines end in CR LF or LF; a last line without an end is kept whole;
// a leading UTF-8 byte-order mark is skipped. Never throws for any input.
ConfigParseResult parseConfigFile(std::string_view text);

// The format error's message box.
inline constexpr std::string_view kFormatErrorTitle = "Mondrel";
// The three lines of the message, joined by single CR characters.
std::string formatErrorMessage();
// The line that names the spot, which the box does not: "<file>:<line>: format error: <reason>".
std::string formatErrorLine(std::string_view file, const ConfigFormatError& error);

// ---- The widened gauge table -----------------------------------------------------------------

inline constexpr std::size_t kGaugeColumns = 7;
using GaugeRow = std::array<std::string, kGaugeColumns>;
using GaugeTable = std::vector<GaugeRow>;
inline constexpr std::size_t kGaugeAdjustedColumn = 4;
inline constexpr std::size_t kGaugeP4S1Column = 5;
inline constexpr std::size_t kGaugeP4S2Column = 6;
// A four-servo board has four motors: only this many rows of a servo table are folded in.
inline constexpr std::size_t kServoRowsFolded = 4;

// maGAUGES widened to seven columns: 0 to 3 copied, 4 ("Adjusted") empty, 5 and 6 the motor
// numbers of the two four-servo boards. A servo row's field 3 counts gauge rows from 1, and its
// motor number (field 0) is written at that index from 0: one row below the gauge it follows.
// Servo rows naming a row the gauge table lacks are skipped.
GaugeTable widenGaugeTable(const ConfigTable& gauges, const std::optional<ConfigTable>& servo1,
                           const std::optional<ConfigTable>& servo2);

}  // namespace station
