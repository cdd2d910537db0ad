#include "station/core/config_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace station {
namespace {

using Values = std::vector<std::pair<ConfigValueKind, std::string>>;
using Tables = std::vector<std::pair<ConfigTableId, ConfigTable>>;

const ConfigRow kEmpty{};
const ConfigTable kThreeEmpty{kEmpty, kEmpty, kEmpty};

struct Case {
    const char* name;
    std::string text;  // written with CR LF line ends
    Values values;
    Tables tables;  // every table not listed here must stay unset
    std::optional<std::size_t> errorLine;
};

std::string lfOnly(std::string text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
    return out;
}

void expectParse(const Case& c, const std::string& text)
{
    const ConfigParseResult r = parseConfigFile(text);
    Values values;
    for (const auto& v : r.config.values) values.emplace_back(v.kind, v.text);
    EXPECT_EQ(values, c.values);
    for (const auto& info : kConfigTables) {
        std::optional<ConfigTable> expected;
        for (const auto& [id, table] : c.tables)
            if (id == info.id) expected = table;
        EXPECT_EQ(r.config.table(info.id), expected) << info.section;
    }
    ASSERT_EQ(r.error.has_value(), c.errorLine.has_value());
    if (r.error) {
        EXPECT_EQ(r.error->line, *c.errorLine);
    }
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"comment first, then a value section",
         "/ Cockpit of J. Doe\r\n[TCPIP-IP]\r\n192.168.0.20\r\n",
         {{ConfigValueKind::ServerAddress, "192.168.0.20"}}, {}, std::nullopt},
        {"values in file order, address after COMPREF",
         "[COMPREF]\r\nTCPIP\r\n[TCPIP-IP]\r\nsimpc\r\n[TCPIP-PORT]\r\n1001\r\n"
         "[NOSCREENUPDATE]\r\ntrue\r\n[UPDATEEPICANYWAY]\r\nno\r\n",
         {{ConfigValueKind::ConnectType, "TCPIP"}, {ConfigValueKind::ServerAddress, "simpc"},
          {ConfigValueKind::ServerPort, "1001"}, {ConfigValueKind::NoScreenUpdate, "true"},
          {ConfigValueKind::UpdateEpicAnyway, "no"}},
         {}, std::nullopt},
        {"header followed by header gives three empty rows",
         "[PLED64-1]\r\n[PLED64-2]\r\n7,Master Caution,1,1\r\n",
         {},
         {{ConfigTableId::PLED64_1, kThreeEmpty},
          {ConfigTableId::PLED64_2, {{"7", "Master Caution", "1", "1"}, kEmpty}}},
         std::nullopt},
        {"five rows give rows 0 to 5",
         "[PLED64-1]\r\n0,a,1,1\r\n1,b,2,1\r\n2,c,4,1\r\n3,d,8,1\r\n4,e,16,1\r\n",
         {},
         {{ConfigTableId::PLED64_1,
           {{"0", "a", "1", "1"}, {"1", "b", "2", "1"}, {"2", "c", "4", "1"}, {"3", "d", "8", "1"},
            {"4", "e", "16", "1"}, kEmpty}}},
         std::nullopt},
        {"fields verbatim; six parts keep the last three as field 3",
         "[P01616-1]\r\n3,Master Caution,1,1\r\n1, a ,b,c,d,e\r\n",
         {},
         {{ConfigTableId::P01616_1,
           {{"3", "Master Caution", "1", "1"}, {"1", " a ", "b", "c,d,e"}, kEmpty}}},
         std::nullopt},
        {"comment ends a table; the row after it is a format error",
         "[GAUGES]\r\n1,Airspeed,KIAS,0\r\n/ altitude next\r\n2,Altitude,ALT,0\r\n",
         {}, {{ConfigTableId::GAUGES, {{"1", "Airspeed", "KIAS", "0"}, kEmpty}}}, 4},
        {"empty lines between sections are skipped",
         "\r\n[TCPIP-PORT]\r\n1001\r\n\r\n\r\n[EPICAnalogs]\r\n\r\n",
         {{ConfigValueKind::ServerPort, "1001"}}, {{ConfigTableId::EPICAnalogs, kThreeEmpty}},
         std::nullopt},
        {"unknown section read and dropped",
         "[HUD]\r\n1,x,y,z\r\n2,x,y,z\r\n[PTLCD-1]\r\n1,Line,PFD,\r\n",
         {}, {{ConfigTableId::PTLCD_1, {{"1", "Line", "PFD", ""}, kEmpty}}}, std::nullopt},
        {"section names are case-sensitive: a lower-case value section is an unknown table",
         "[tcpip-ip]\r\nsimpc\r\n[gauges]\r\n1,a,b,c\r\n", {}, {}, std::nullopt},
        {"repeated sections: values applied twice, second table replaces the first",
         "[TCPIP-IP]\r\nfirst\r\n[PTLED-1]\r\n1,a,b,c\r\n2,a,b,c\r\n[TCPIP-IP]\r\nsecond\r\n"
         "[PTLED-1]\r\n9,z,FUELFLOW,\r\n",
         {{ConfigValueKind::ServerAddress, "first"}, {ConfigValueKind::ServerAddress, "second"}},
         {{ConfigTableId::PTLED_1, {{"9", "z", "FUELFLOW", ""}, kEmpty}}}, std::nullopt},
        {"text before the first header is a format error on line 1",
         "Mondrel config\r\n[GAUGES]\r\n", {}, {}, 1},
        {"a value header followed by a header or a comment applies nothing",
         "[TCPIP-IP]\r\n[TCPIP-PORT]\r\n/ none\r\n[COMPREF]\r\n", {}, {}, std::nullopt},
        {"values read before a format error are kept",
         "[COMPREF]\r\nTCPIP\r\n1,a,b,c\r\n", {{ConfigValueKind::ConnectType, "TCPIP"}}, {}, 3},

        // Sound behaviour where a naive reading of the format goes wrong.
        {"an unterminated last value line keeps its last characters",
         "[TCPIP-PORT]\r\n1001", {{ConfigValueKind::ServerPort, "1001"}}, {}, std::nullopt},
        {"an unterminated last row keeps its last characters",
         "[GAUGES]\r\n1,Airspeed,KIAS,0", {},
         {{ConfigTableId::GAUGES, {{"1", "Airspeed", "KIAS", "0"}, kEmpty}}}, std::nullopt},
        {"a short row ends at its line end",
         "[GAUGES]\r\n1,Airspeed\r\n2\r\n3,Alt,ALT\r\n4,Rpm,RPM,\r\n", {},
         {{ConfigTableId::GAUGES,
           {{"1", "Airspeed", "", ""}, {"2", "", "", ""}, {"3", "Alt", "ALT", ""},
            {"4", "Rpm", "RPM", ""}, kEmpty}}},
         std::nullopt},
        {"a header without ] is a format error", "[GAUGES]\r\n1,a,b,c\r\n[PTLED-1\r\n", {},
         {{ConfigTableId::GAUGES, {{"1", "a", "b", "c"}, kEmpty}}}, 3},
        {"text after ] on a header line is a format error; blanks are not",
         "[GAUGES] \t\r\n[PTLED-1] x\r\n", {}, {{ConfigTableId::GAUGES, kThreeEmpty}}, 2},
        {"a value line with a comma ignores the rest of its line",
         "[TCPIP-IP]\r\nsimpc,backup,[x]\r\n[COMPREF]\r\nDCOM,\r\n",
         {{ConfigValueKind::ServerAddress, "simpc"}, {ConfigValueKind::ConnectType, "DCOM"}}, {},
         std::nullopt},
        {"empty lines inside a table make no rows",
         "[PTLED-1]\r\n1,Fuel flow,FUELFLOW,\r\n\r\n2,Totalizer,TOTALIZER,\r\n\r\n[PTLED-2]\r\n\r\n",
         {},
         {{ConfigTableId::PTLED_1,
           {{"1", "Fuel flow", "FUELFLOW", ""}, {"2", "Totalizer", "TOTALIZER", ""}, kEmpty}},
          {ConfigTableId::PTLED_2, kThreeEmpty}},
         std::nullopt},
        {"an empty value line gives the empty value",
         "[TCPIP-IP]\r\n\r\n[NOSCREENUPDATE]\r\n\r\n\r\n",
         {{ConfigValueKind::ServerAddress, ""}, {ConfigValueKind::NoScreenUpdate, ""}}, {},
         std::nullopt},
        // Reading stops before the final line end, so a value header whose next line is the
        // file's last, empty line gets no value: here no option is selected at all.
        {"an empty line that only ends the file is no value line",
         "[TCPIP-IP]\r\nsimpc\r\n[COMPREF]\r\n\r\n", {{ConfigValueKind::ServerAddress, "simpc"}},
         {}, std::nullopt},
        {"nor is an empty last line without its LF",
         "[COMPREF]\r\n\r", {}, {}, std::nullopt},
        {"a UTF-8 byte-order mark is skipped",
         "\xEF\xBB\xBF[TCPIP-IP]\r\nsimpc\r\n", {{ConfigValueKind::ServerAddress, "simpc"}}, {},
         std::nullopt},
        {"bytes are kept as they are",
         "[PLED64-1]\r\n1,Caf\xE9 \x01\x7F,1,1\r\n", {},
         {{ConfigTableId::PLED64_1, {{"1", "Caf\xE9 \x01\x7F", "1", "1"}, kEmpty}}}, std::nullopt},
    };
    return all;
}

TEST(ParseConfigFile, CasesWithCrLfLineEnds)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        expectParse(c, c.text);
    }
}

TEST(ParseConfigFile, LfLineEndsLoadTheSame)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        expectParse(c, lfOnly(c.text));
    }
}

TEST(ParseConfigFile, ValueEffects)
{
    EXPECT_EQ(connectTypeFromValue("DCOM"), ConnectType::Dcom);
    for (const char* other : {"dcom", "Dcom", "TCPIP", "", "DCOM "})
        EXPECT_EQ(connectTypeFromValue(other), ConnectType::TcpIp) << other;
    for (const char* on : {"TRUE", "true", "True", "tRuE"}) EXPECT_TRUE(switchFromValue(on)) << on;
    for (const char* off : {"", "1", "yes", "TRUE ", "TRU", "FALSE"})
        EXPECT_FALSE(switchFromValue(off)) << off;

    const auto r = parseConfigFile("[COMPREF]\r\ndcom\r\n[UPDATEEPICANYWAY]\r\ntrue\r\n");
    ASSERT_EQ(r.config.values.size(), 2u);
    EXPECT_EQ(r.config.values[0].connectType(), ConnectType::TcpIp);
    EXPECT_EQ(r.config.values[0].line, 2u);
    EXPECT_TRUE(r.config.values[1].checked());
    EXPECT_EQ(r.config.values[1].line, 4u);
}

TEST(ParseConfigFile, NoLengthLimit)
{
    std::string text = "[GAUGES]\r\n";
    const std::string longDescription(40000, 'x');
    text += "1," + longDescription + ",KIAS,0\r\n";
    for (int i = 0; i < 5000; ++i) text += std::to_string(i) + ",d,RPM,0\r\n";
    text += "[TCPIP-PORT]\r\n1001";
    const auto r = parseConfigFile(text);
    ASSERT_FALSE(r.error);
    const auto& gauges = r.config.table(ConfigTableId::GAUGES);
    ASSERT_TRUE(gauges);
    ASSERT_EQ(gauges->size(), 5002u);
    EXPECT_EQ((*gauges)[0][1], longDescription);
    EXPECT_EQ((*gauges)[5000][0], "4999");
    ASSERT_EQ(r.config.values.size(), 1u);
    EXPECT_EQ(r.config.values[0].text, "1001");
}

TEST(ParseConfigFile, FormatErrorMessageAndMissingSections)
{
    EXPECT_EQ(formatErrorMessage(),
              "Your Mondrel.cfg file may be improperly formatted.  The first line must indicate a "
              "parameter enclosed in square brackets.  Eg: [paramname]\r"
              "Valid Parameters are:  PLED64-1, PLED64-2, P01616-1, P01616-2, PTLED-1, PTLED-2 "
              "PTLCD-1, PTLCD-2, GAUGES, EPICAnalogs, P4SERVO-1, P4SERVO-2\r"
              "Please Correct the file and rerun Mondrel");

    using Names = std::vector<std::string_view>;
    EXPECT_EQ(parseConfigFile("").config.missingRequiredSections(),
              (Names{"PTLED-1", "PTLED-2", "PTLCD-1", "PTLCD-2", "EPICAnalogs"}));
    EXPECT_EQ(parseConfigFile("[PTLED-2]\r\n[EPICAnalogs]\r\n[PTLCD-1]\r\n")
                  .config.missingRequiredSections(),
              (Names{"PTLED-1", "PTLCD-2"}));
    EXPECT_TRUE(parseConfigFile("[PTLED-1]\n[PTLED-2]\n[PTLCD-1]\n[PTLCD-2]\n[EPICAnalogs]")
                    .config.missingRequiredSections()
                    .empty());
}

// ---- widened gauge table ----

ConfigTable gaugeRows(std::size_t dataRows)
{
    ConfigTable t;
    for (std::size_t i = 0; i < dataRows; ++i)
        t.push_back({std::to_string(i), "gauge " + std::to_string(i + 1), "KIAS", "0"});
    t.push_back(kEmpty);
    return t;
}

std::vector<std::string> column(const GaugeTable& t, std::size_t c)
{
    std::vector<std::string> out;
    for (const auto& row : t) out.push_back(row[c]);
    return out;
}

TEST(WidenGaugeTable, MotorNumbersLandOneRowBelowTheirGauge)
{
    const ConfigTable gauges = gaugeRows(4);  // rows 0 to 4
    const ConfigTable servo1{{"0", "", "", "1"}, {"1", "", "", "2"}, {"2", "", "", "3"},
                             {"3", "", "", "4"}, kEmpty};
    const ConfigTable servo2{{"2", "n", "n", "2"}, kEmpty};
    const GaugeTable wide = widenGaugeTable(gauges, servo1, servo2);

    ASSERT_EQ(wide.size(), gauges.size());
    for (std::size_t r = 0; r < gauges.size(); ++r) {
        for (std::size_t c = 0; c < kConfigColumns; ++c) EXPECT_EQ(wide[r][c], gauges[r][c]);
        EXPECT_EQ(wide[r][kGaugeAdjustedColumn], "");
    }
    EXPECT_EQ(column(wide, kGaugeP4S1Column), (std::vector<std::string>{"", "0", "1", "2", "3"}));
    // Servo board 2: its trailing empty row addresses row 0 with an empty motor number.
    EXPECT_EQ(column(wide, kGaugeP4S2Column), (std::vector<std::string>{"", "", "2", "", ""}));
}

TEST(WidenGaugeTable, OnlyFourRowsAndExistingGaugeRowsCount)
{
    const ConfigTable gauges = gaugeRows(2);  // rows 0 to 2
    const ConfigTable servo1{
        {"3", "", "", "2"},   // names the trailing row: room for a motor after the last gauge
        {"1", "", "", "7"},   // no such gauge row: skipped
        {"2", "", "", "-1"},  // no such gauge row: skipped
        {"0", "", "", "x"},   // not a number: row 0
        {"5", "", "", "1"},   // fifth row: a four-servo board has no fifth motor
        kEmpty};
    const GaugeTable wide = widenGaugeTable(gauges, servo1, std::nullopt);
    EXPECT_EQ(column(wide, kGaugeP4S1Column), (std::vector<std::string>{"0", "", "3"}));
    EXPECT_EQ(column(wide, kGaugeP4S2Column), (std::vector<std::string>{"", "", ""}));

    // Straight from a file: an empty servo section writes empty numbers into row 0 only.
    const auto r = parseConfigFile("[GAUGES]\r\n1,Speed,KIAS,\r\n[P4SERVO-1]\r\n[P4SERVO-2]\r\n"
                                   "1,,,1\r\n");
    const GaugeTable fromFile = widenGaugeTable(*r.config.table(ConfigTableId::GAUGES),
                                                r.config.table(ConfigTableId::P4SERVO_1),
                                                r.config.table(ConfigTableId::P4SERVO_2));
    EXPECT_EQ(column(fromFile, kGaugeP4S1Column), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(column(fromFile, kGaugeP4S2Column), (std::vector<std::string>{"", "1"}));
}

}  // namespace
}  // namespace station
