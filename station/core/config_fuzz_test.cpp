// Mutated configuration files must always parse to a result of the right shape, and the line
// ends must never matter. Bounded so that it runs in every sanitizer build.
#include "station/core/config_file.h"
#include "station/core/text_encoding.h"

#include "testing/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace station {
namespace {

std::vector<std::string> seeds()
{
    std::vector<std::string> s = {
        "",
        "/ comment\r\n[TCPIP-IP]\r\n127.0.0.1\r\n[TCPIP-PORT]\r\n1001\r\n[COMPREF]\r\nDCOM\r\n",
        "[PLED64-1]\r\n0,Master Caution,1,1\r\n1,HSI - Outer Marker Beacon,0,0\r\n[PLED64-2]\r\n",
        "[GAUGES]\r\n1,Speed,KIAS,0\r\n2,Alt,ALT,0\r\n[P4SERVO-1]\r\n0,,,1\r\n1,,,2\r\n"
        "[P4SERVO-2]\r\n3,,,9\r\n",
        "[PTLCD-1]\r\n1,a,CMDS,\r\n[HUD]\r\nx\r\n[NOSCREENUPDATE]\r\ntrue\r\n[EPICAnalogs",
    };
    // The shipped example is the richest seed.
    std::ifstream in(suitetest::sourcePath("examples/Mondrel.cfg"), std::ios::binary);
    EXPECT_TRUE(in) << "examples/Mondrel.cfg not found";
    s.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return s;
}

std::string mutate(std::string text, std::mt19937& rng)
{
    static constexpr char kBytes[] = "[]/,\r\n \t\x00\xFF\xE9\xEF\xBB\xBF" "aZ09-DCOM";
    static const std::string alphabet(kBytes, sizeof kBytes - 1);  // keeps the NUL byte
    const int edits = std::uniform_int_distribution<int>(1, 8)(rng);
    for (int e = 0; e < edits; ++e) {
        const std::size_t pos =
            text.empty() ? 0 : std::uniform_int_distribution<std::size_t>(0, text.size())(rng);
        const char c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
        switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0: text.insert(pos, 1, c); break;
        case 1: if (pos < text.size()) text.erase(pos, 1); break;
        case 2: if (pos < text.size()) text[pos] = c; break;
        default: {  // duplicate a slice, to grow repeated sections and long rows
            const std::size_t len = std::uniform_int_distribution<std::size_t>(0, 64)(rng);
            text.insert(pos, text.substr(pos, len));
        }
        }
    }
    return text;
}

std::string withoutCr(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '\r') out.push_back(c);
    return out;
}

std::string crLf(const std::string& lfText)
{
    std::string out;
    for (char c : lfText) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

bool sameResult(const ConfigParseResult& a, const ConfigParseResult& b)
{
    if (a.config.tables != b.config.tables) return false;
    if (a.config.values.size() != b.config.values.size()) return false;
    for (std::size_t i = 0; i < a.config.values.size(); ++i) {
        const auto& x = a.config.values[i];
        const auto& y = b.config.values[i];
        if (x.kind != y.kind || x.text != y.text || x.line != y.line) return false;
    }
    if (a.error.has_value() != b.error.has_value()) return false;
    return !a.error || a.error->line == b.error->line;
}

TEST(ConfigFuzz, MutatedFilesParseSoundly)
{
    std::mt19937 rng(20240607);
    const auto base = seeds();
    for (int i = 0; i < 6000; ++i) {
        const std::string text = mutate(base[i % base.size()], rng);
        const ConfigParseResult r = parseConfigFile(text);

        const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        if (r.error) {
            ASSERT_LE(r.error->line, lines) << i;
        }
        for (const auto& v : r.config.values) ASSERT_LE(v.line, lines) << i;
        for (const auto& table : r.config.tables) {
            if (!table) continue;
            ASSERT_GE(table->size(), 2u) << i;
            ASSERT_EQ(table->back(), ConfigRow{}) << i;  // the trailing empty row
            for (const auto& row : *table)
                for (const auto& field : row) ASSERT_EQ(field.find('\n'), std::string::npos) << i;
        }
        if (const auto& gauges = r.config.table(ConfigTableId::GAUGES)) {
            const GaugeTable wide = widenGaugeTable(*gauges, r.config.table(ConfigTableId::P4SERVO_1),
                                                    r.config.table(ConfigTableId::P4SERVO_2));
            ASSERT_EQ(wide.size(), gauges->size()) << i;
        }
        ASSERT_TRUE(isValidUtf8(toDisplayUtf8(text, detectEncoding(text)))) << i;

        const std::string lf = withoutCr(text);
        ASSERT_TRUE(sameResult(parseConfigFile(lf), parseConfigFile(crLf(lf)))) << i;
    }
}

}  // namespace
}  // namespace station
