#include "station/app/check_config.h"

#include "common/escape.h"
#include "station/core/board_bindings.h"
#include "station/core/config_file.h"
#include "station/core/text_encoding.h"
#include "station/outputs/config_warnings.h"
#include "station/outputs/gauges.h"
#include "station/model/config_files.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace station {

namespace {

constexpr std::array<std::string_view, kGaugeColumns> kGaugeHeaders = {
    "Port", "Description", "Variable", "Value", "Adjusted", "P4S1", "P4S2"};

// The text of the line that parsing stopped at, for the report.
std::string_view lineAt(std::string_view text, std::size_t number)
{
    std::size_t start = 0;
    for (std::size_t n = 1; n < number && start <= text.size(); ++n) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) return {};
        start = nl + 1;
    }
    if (start > text.size()) return {};
    std::string_view line = text.substr(start, text.find('\n', start) - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// A cell for a terminal: decoded for display, quoted, control characters as escapes.
std::string quoted(std::string_view bytes, TextEncoding encoding)
{
    return '"' + common::escapeBytes(toDisplayUtf8(bytes, encoding), common::HighBytes::Keep) + '"';
}

std::string effectText(const ConfigValue& v)
{
    switch (v.kind) {
    case ConfigValueKind::ServerAddress: return "data server address";
    case ConfigValueKind::ServerPort: return "data server port";
    case ConfigValueKind::ConnectType:
        return v.connectType() == ConnectType::Dcom ? "selects DCOM and connects now"
                                                    : "selects TCP/IP and connects now";
    case ConfigValueKind::NoScreenUpdate:
        return v.checked() ? "\"Update Lights/Gauges - Not Screen\" checked"
                           : "\"Update Lights/Gauges - Not Screen\" cleared";
    case ConfigValueKind::UpdateEpicAnyway:
        return v.checked() ? "\"Update Values Without EPIC Present\" checked"
                           : "\"Update Values Without EPIC Present\" cleared";
    }
    return {};
}

template <typename Row>
void writeRow(std::ostream& out, std::size_t index, const Row& row, TextEncoding encoding)
{
    out << "    " << index << ':';
    for (const auto& cell : row) out << ' ' << quoted(cell, encoding);
    out << '\n';
}

std::string jsonCell(std::string_view bytes, TextEncoding encoding)
{
    return jsonString(toDisplayUtf8(bytes, encoding));
}

template <typename Table>
void writeJsonTable(std::ostream& out, const Table& table, TextEncoding encoding)
{
    out << '[';
    for (std::size_t r = 0; r < table.size(); ++r) {
        out << (r ? ", [" : "[");
        for (std::size_t c = 0; c < table[r].size(); ++c)
            out << (c ? ", " : "") << jsonCell(table[r][c], encoding);
        out << ']';
    }
    out << ']';
}

// The data rows of the gauge table with each motor number moved up onto the gauge it follows.
std::vector<GaugeRow> gaugeGridRows(const GaugeTable& gauges)
{
    std::vector<GaugeRow> rows(gauges.begin(), gauges.end() - (gauges.empty() ? 0 : 1));
    for (GaugeRow& row : rows)
        row[kGaugeP4S1Column].clear(), row[kGaugeP4S2Column].clear();
    for (const MotorAssignment& a : motorAssignments(gauges))
        rows[a.gaugeRow][a.board == ServoBoardId::FourServo1 ? kGaugeP4S1Column : kGaugeP4S2Column] = a.motor;
    return rows;
}

std::optional<GaugeTable> widened(const StationConfig& config)
{
    const auto& gauges = config.table(ConfigTableId::GAUGES);
    if (!gauges) return std::nullopt;
    return widenGaugeTable(*gauges, config.table(ConfigTableId::P4SERVO_1),
                           config.table(ConfigTableId::P4SERVO_2));
}

}  // namespace


int writeConfigReport(std::string_view bytes, std::string_view displayName, std::ostream& out)
{
    const ConfigParseResult result = parseConfigFile(bytes);
    const StationConfig& config = result.config;
    const TextEncoding encoding = detectEncoding(bytes);

    if (result.error) {
        out << formatErrorLine(displayName, *result.error) << '\n'
            << "  line " << result.error->line << ": " << quoted(lineAt(bytes, result.error->line), encoding)
            << "\n\nThe station stops at start-up with this message (title \"" << kFormatErrorTitle
            << "\"):\n";
        std::string message = formatErrorMessage();
        for (char& c : message)
            if (c == '\r') c = '\n';
        out << message << '\n';
        return kCheckConfigRejected;
    }

    out << displayName << ": " << (encoding == TextEncoding::Utf8 ? "UTF-8" : "Latin-1")
        << " text\n\nValues, applied in this order:\n";
    if (config.values.empty()) out << "  (none)\n";
    for (const ConfigValue& v : config.values)
        out << "  line " << v.line << "  [" << valueSectionName(v.kind) << "] "
            << quoted(v.text, encoding) << "  -> " << effectText(v) << '\n';

    out << "\nTables (the last row of each is the empty row after the data rows):\n";
    for (const ConfigTableInfo& info : kConfigTables) {
        const auto& table = config.table(info.id);
        out << "  [" << info.section << "] " << info.variable;
        if (!table) {
            out << (info.required ? ": MISSING (required)\n" : ": not in the file\n");
            continue;
        }
        out << ": rows 0 to " << table->size() - 1 << '\n';
        for (std::size_t r = 0; r < table->size(); ++r) writeRow(out, r, (*table)[r], encoding);
    }

    if (const auto gauges = widened(config)) {
        // As the window's grid shows it: each motor on the row of the gauge it follows.
        out << "\nGauges and the motors that follow them (";
        for (std::size_t c = 0; c < kGaugeColumns; ++c) out << (c ? ", " : "") << kGaugeHeaders[c];
        out << "):\n";
        const std::vector<GaugeRow> rows = gaugeGridRows(*gauges);
        for (std::size_t r = 0; r < rows.size(); ++r) writeRow(out, r + 1, rows[r], encoding);
    }

    const std::vector<ConfigWarning> warnings = configWarnings(config);
    if (!warnings.empty()) {
        out << "\nWarnings: what would load but not work:\n";
        for (const ConfigWarning& w : warnings)
            out << "  " << displayName << ':' << w.line << ": " << toDisplayUtf8(warningMessage(w), encoding) << '\n';
    }

    const BoardBindings boards = readBoardBindings(config);
    if (boards.present) {
        out << "\nBoards bound by serial ([BOARDS]):\n";
        for (const BoardBinding& b : boards.bindings)
            out << "  line " << b.line << "  " << kBoardSlots[b.slot].keyword << " <- "
                << kBoardSlots[b.slot].className << " serial " << b.serial << '\n';
        for (const std::string& problem : boards.problems) out << "  " << problem << "; that row binds nothing\n";
    }
    if (boards.serialsBoundTwice > 0) {
        out << "\nRejected: a serial number is bound to two slots in [BOARDS].\n";
        return kCheckConfigRejected;
    }

    const auto missing = config.missingRequiredSections();
    if (!missing.empty()) {
        out << "\nStart-up would fail: required section";
        out << (missing.size() > 1 ? "s" : "") << " missing:";
        for (const auto name : missing) out << " [" << name << ']';
        out << '\n';
        return kCheckConfigRejected;
    }
    if (warnings.empty())
        out << "\nOK: the station would load this file.\n";
    else
        out << "\nOK: the station would load this file, but " << warnings.size() << " warning"
            << (warnings.size() == 1 ? " says" : "s say") << " what will not work.\n";
    return kCheckConfigOk;
}

int writeConfigJson(std::string_view bytes, std::ostream& out)
{
    const ConfigParseResult result = parseConfigFile(bytes);
    const StationConfig& config = result.config;
    const TextEncoding encoding = detectEncoding(bytes);

    out << "{\"values\": [";
    for (std::size_t i = 0; i < config.values.size(); ++i) {
        const ConfigValue& v = config.values[i];
        out << (i ? ", " : "") << "{\"section\": " << jsonString(valueSectionName(v.kind))
            << ", \"value\": " << jsonCell(v.text, encoding) << ", \"line\": " << v.line << '}';
    }
    out << "], \"tables\": {";
    bool first = true;
    for (const ConfigTableInfo& info : kConfigTables) {
        const auto& table = config.table(info.id);
        if (!table) continue;
        out << (first ? "" : ", ") << jsonString(info.section) << ": ";
        writeJsonTable(out, *table, encoding);
        first = false;
    }
    out << '}';
    if (const auto gauges = widened(config)) {
        out << ", \"gauges7\": ";
        writeJsonTable(out, *gauges, encoding);
        out << ", \"motors\": [";
        const std::vector<MotorAssignment> motors = motorAssignments(*gauges);
        for (std::size_t i = 0; i < motors.size(); ++i)
            out << (i ? ", " : "") << "{\"board\": " << jsonString(servoBoardName(motors[i].board))
                << ", \"motor\": " << jsonCell(motors[i].motor, encoding) << ", \"gaugeRow\": " << motors[i].gaugeRow + 1
                << '}';
        out << ']';
    }
    out << ", \"warnings\": [";
    if (!result.error) {
        const std::vector<ConfigWarning> warnings = configWarnings(config);
        for (std::size_t i = 0; i < warnings.size(); ++i)
            out << (i ? ", " : "") << "{\"line\": " << warnings[i].line << ", \"text\": "
                << jsonCell(warnings[i].text, encoding) << ", \"hint\": " << jsonCell(warnings[i].hint, encoding) << '}';
    }
    out << ']';
    // Required sections are only looked for once the whole file has been read.
    out << ", \"missing\": [";
    if (!result.error) {
        const auto missing = config.missingRequiredSections();
        for (std::size_t i = 0; i < missing.size(); ++i) out << (i ? ", " : "") << jsonString(missing[i]);
    }
    out << "], \"boards\": [";
    const BoardBindings boards = readBoardBindings(config);
    for (std::size_t i = 0; i < boards.bindings.size(); ++i) {
        const BoardBinding& b = boards.bindings[i];
        out << (i ? ", " : "") << "{\"slot\": " << jsonString(kBoardSlots[b.slot].keyword)
            << ", \"serial\": " << b.serial << ", \"line\": " << b.line << '}';
    }
    out << "], \"boardProblems\": [";
    for (std::size_t i = 0; i < boards.problems.size(); ++i) out << (i ? ", " : "") << jsonString(boards.problems[i]);
    out << "], \"error\": ";
    if (result.error)
        out << "{\"message\": " << jsonString(formatErrorMessage()) << ", \"line\": " << result.error->line
            << ", \"reason\": " << jsonString(result.error->reason) << '}';
    else
        out << "null";
    out << "}\n";

    if (result.error || !config.missingRequiredSections().empty() || boards.serialsBoundTwice > 0)
        return kCheckConfigRejected;
    return kCheckConfigOk;
}

int runCheckConfig(const CheckConfigOptions& options, std::ostream& out, std::ostream& err)
{
    WorkingDirectoryFileSystem files;
    const std::string name = options.file.value_or(std::string(kConfigFileName));
    if (const std::string reason = unreadableReason(name); !reason.empty()) {
        err << "mondrel: " << name << ": " << reason;
        // Only start-up performs the upgrade; the check never copies anything.
        if (!options.file && !files.exists(name) && files.exists(kOldConfigFileName))
            err << " (start-up would copy " << kOldConfigFileName << " to it)";
        err << '\n';
        return kCheckConfigUsage;
    }
    const std::optional<std::string> bytes = files.readAll(name);
    if (!bytes) {
        err << "mondrel: " << name << ": cannot be read\n";
        return kCheckConfigUsage;
    }
    return options.json ? writeConfigJson(*bytes, out) : writeConfigReport(*bytes, name, out);
}

}  // namespace station
