#include "station/core/config_file.h"

#include "station/core/text_encoding.h"

#include "flightdata/numbers.h"

#include <algorithm>

namespace station {

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Walks the text line by line. A line ends at LF, with a CR before it dropped, or at the end of
// the text, so files written with either line end, and a last line without one, read the same.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    std::size_t lineNumber() const { return m_line + 1; }

    std::string_view current() const
    {
        const std::size_t end = lineEnd();
        std::string_view line = m_text.substr(m_pos, end - m_pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }

    // The current line's end is the end of the text: nothing follows it.
    bool onLastLine() const { return lineEnd() + 1 >= m_text.size(); }

    void next()
    {
        const std::size_t end = lineEnd();
        m_pos = end < m_text.size() ? end + 1 : m_text.size();
        ++m_line;
    }

private:
    std::size_t lineEnd() const
    {
        const std::size_t nl = m_text.find('\n', m_pos);
        return nl == std::string_view::npos ? m_text.size() : nl;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_line = 0;
};

bool isComment(std::string_view line) { return !line.empty() && line.front() == '/'; }
bool isHeader(std::string_view line) { return !line.empty() && line.front() == '['; }

// Text up to the next comma, which is consumed; the rest of the line when there is none. A field
// never reaches past its own line.
std::string takeField(std::string_view& line)
{
    const std::size_t comma = line.find(',');
    std::string field(line.substr(0, comma));
    line = comma == std::string_view::npos ? std::string_view{} : line.substr(comma + 1);
    return field;
}

ConfigRow splitRow(std::string_view line)
{
    ConfigRow row;
    row[0] = takeField(line);
    row[1] = takeField(line);
    row[2] = takeField(line);
    row[3] = std::string(line);  // the rest of the line, commas included
    return row;
}

std::optional<ConfigValueKind> valueKind(std::string_view section)
{
    for (const auto& v : kConfigValues)
        if (v.section == section) return v.kind;
    return std::nullopt;
}

std::optional<ConfigTableId> tableId(std::string_view section)
{
    for (const auto& t : kConfigTables)
        if (t.section == section) return t.id;
    return std::nullopt;
}

}  // namespace

std::string_view valueSectionName(ConfigValueKind kind)
{
    return kConfigValues[static_cast<std::size_t>(kind)].section;
}

ConnectType connectTypeFromValue(std::string_view value)
{
    return value == "DCOM" ? ConnectType::Dcom : ConnectType::TcpIp;
}

bool switchFromValue(std::string_view value)
{
    return sameIgnoringAsciiCase(value, "TRUE");
}

std::vector<std::string_view> StationConfig::missingRequiredSections() const
{
    std::vector<std::string_view> missing;
    for (const auto& t : kConfigTables)
        if (t.required && !table(t.id)) missing.push_back(t.section);
    return missing;
}

std::string formatErrorLine(std::string_view file, const ConfigFormatError& error)
{
    return std::string(file) + ':' + std::to_string(error.line) + ": format error: " + std::string(error.reason);
}

std::string formatErrorMessage()
{
    return "Your Mondrel.cfg file may be improperly formatted.  The first line must indicate a "
           "parameter enclosed in square brackets.  Eg: [paramname]"
           "\r"
           "Valid Parameters are:  PLED64-1, PLED64-2, P01616-1, P01616-2, PTLED-1, PTLED-2 "
           "PTLCD-1, PTLCD-2, GAUGES, EPICAnalogs, P4SERVO-1, P4SERVO-2"
           "\r"
           "Please Correct the file and rerun Mondrel";
}

ConfigParseResult parseConfigFile(std::string_view text)
{
    ConfigParseResult result;
    if (text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark)
        text.remove_prefix(kUtf8ByteOrderMark.size());

    LineReader reader(text);
    auto fail = [&](std::string_view reason) {
        result.error = ConfigFormatError{reader.lineNumber(), reason};
        return result;
    };

    while (!reader.atEnd()) {
        const std::string_view line = reader.current();
        if (line.empty() || isComment(line)) {
            reader.next();
            continue;
        }
        if (!isHeader(line)) return fail("a line outside a section must be a [section] header");
        const std::size_t close = line.find(']');
        if (close == std::string_view::npos) return fail("the section header has no \"]\"");
        if (line.find_first_not_of(" \t", close + 1) != std::string_view::npos)
            return fail("text follows \"]\" on the section header line");
        const std::string_view name = line.substr(1, close - 1);
        reader.next();

        ConfigSection& section = result.config.sections.emplace_back();
        section.name = std::string(name);
        section.headerLine = reader.lineNumber() - 1;
        if (const auto kind = valueKind(name)) {
            section.isValue = true;
            // One value line; a header or comment in its place leaves the value unapplied, and
            // so does an empty line that only ends the file: scanning stops before the text's
            // final line end, so that line is never read as a value.
            if (reader.atEnd()) continue;
            const std::string_view valueLine = reader.current();
            if (isHeader(valueLine) || isComment(valueLine)) continue;
            if (valueLine.empty() && reader.onLastLine()) continue;
            result.config.values.push_back(
                {*kind, std::string(valueLine.substr(0, valueLine.find(','))), reader.lineNumber()});
            reader.next();
            continue;
        }

        // Rows up to the next header, comment or the end. Empty lines are no rows.
        ConfigTable table;
        std::vector<std::size_t> blanks;
        while (!reader.atEnd()) {
            const std::string_view row = reader.current();
            if (isHeader(row) || isComment(row)) break;
            if (!row.empty()) {
                table.push_back(splitRow(row));
                section.rowLines.push_back(reader.lineNumber());
                // Only the empty lines with a row on both sides stand inside the table.
                section.blankLines.insert(section.blankLines.end(), blanks.begin(), blanks.end());
                blanks.clear();
            } else if (!table.empty()) {
                blanks.push_back(reader.lineNumber());
            }
            reader.next();
        }
        section.rows = table;
        // The row after the last data row stays empty; a section without data rows gets three.
        table.resize(table.empty() ? kEmptySectionRows : table.size() + 1);
        if (const auto id = tableId(name))
            result.config.tables[static_cast<std::size_t>(*id)] = std::move(table);
    }
    return result;
}

GaugeTable widenGaugeTable(const ConfigTable& gauges, const std::optional<ConfigTable>& servo1,
                           const std::optional<ConfigTable>& servo2)
{
    GaugeTable wide(gauges.size());
    for (std::size_t r = 0; r < gauges.size(); ++r)
        std::copy(gauges[r].begin(), gauges[r].end(), wide[r].begin());

    auto fold = [&](const std::optional<ConfigTable>& servo, std::size_t column) {
        if (!servo) return;
        const std::size_t rows = std::min(servo->size(), kServoRowsFolded);
        for (std::size_t i = 0; i < rows; ++i) {
            const ConfigRow& motor = (*servo)[i];
            // Text that is no number names row 0, where a motor number drives nothing.
            const std::optional<std::int32_t> target = fd::textToLong(motor[3]);
            if (!target || *target < 0 || static_cast<std::size_t>(*target) >= wide.size())
                continue;
            wide[static_cast<std::size_t>(*target)][column] = motor[0];
        }
    };
    fold(servo1, kGaugeP4S1Column);
    fold(servo2, kGaugeP4S2Column);
    return wide;
}

}  // namespace station
