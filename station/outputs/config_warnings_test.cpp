#include "config_warnings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace station {
namespace {

std::vector<std::string> warningsOf(const std::string& text)
{
    const ConfigParseResult parsed = parseConfigFile(text);
    // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot stand in a
    // function that returns a vector. The reason is read only when the check fails, that is, when
    // there is an error to read it from.
    EXPECT_FALSE(parsed.error) << parsed.error->reason;
    std::vector<std::string> out;
    for (const ConfigWarning& w : configWarnings(parsed.config))
        out.push_back(warningText(w));
    return out;
}

// Five lines; the sections a case adds come from line 6.
constexpr const char* kRequired = "/ a station needs these\n[PTLED-2]\n[PTLCD-2]\n/ and\n[EPICAnalogs]\n";

// The seven typos that once loaded without a word: each is named with its line.
TEST(ConfigWarnings, SevenTyposEachWithItsLineAndTheNearestKeyword)
{
    const std::string file = std::string(kRequired) +  // lines 1 to 5
                             "[PLED64-1]\n"             // 6
                             "70,Master Caution,1,1\n"  // 7: output 70
                             "1,Engine Fire,32,7\n"     // 8: word 7
                             "2,Gear,1,1\n"             // 9: never reached
                             "[PLED64-2]\n"             // 10
                             "0,HSI - Outer Marker Becon,0,0\n"  // 11: a derived lamp that matches nothing
                             "[GAUGES]\n"               // 12
                             "0,Airspeed,KIASS,0\n"     // 13
                             "1,RPM,RPM,0\n"            // 14
                             "[P4SERVO-1]\n"            // 15
                             "0,Airspeed,,1\n"          // 16: KIASS is no keyword: nothing to calibrate
                             "1,Lost,,40\n"             // 17: gauge row 40
                             "[EPICAnalogs]\n"          // 18
                             "35,Fuel Flow,FUELFLOWW,\n"  // 19
                             "13,RPM,RPMM,\n";          // 20
    // ElementsAre wants exactly these eight in this order, so a repeated or extra warning fails as
    // surely as a lost one.
    EXPECT_THAT(warningsOf(file),
                ::testing::ElementsAre(
                    "line 7: output 70 is beyond the board's outputs 0 to 63: the board refuses it on every poll",
                    "line 8: word 7 does not exist (1 LightBits, 2 LightBits2, 3 LightBits3, 4 HSIBits, 0 a lamp "
                    "chosen by its description): this row and the 1 after it in [PLED64-1] never change",
                    "line 11: no lamp with a rule of its own is called \"HSI - Outer Marker Becon\" (word 0): the "
                    "lamp stays dark (did you mean HSI - Outer Marker Beacon?)",
                    "line 13: \"KIASS\" is no gauge keyword: the row shows the file's own text and reads no flight "
                    "data (did you mean KIAS?)",
                    "line 17: gauge row 40 does not exist: [GAUGES] has 2 rows, so the motor drives nothing",
                    "line 18: [EPICAnalogs] is given a second time (first on line 5): this one replaces the first",
                    "line 19: \"FUELFLOWW\" is no EPIC keyword: nothing is sent for this row (did you mean FUELFLOW?)",
                    "line 20: \"RPMM\" is no EPIC keyword: nothing is sent for this row (did you mean RPM?)"));
}

// Apart from the [EPICAnalogs] case, each text raises a single warning, so the rows around the bad
// one must raise none. A motor on an uncalibrated KIAS would bring the -23..233 warning along;
// OILPRES, RPM, NOZPOS and EPUFuel do not.
TEST(ConfigWarnings, OneFilePerKindOfWarning)
{
    struct Case {
        std::string rows;  // after the required sections, from line 6
        std::string said;  // the one warning, whole
    };
    const std::vector<Case> cases = {
        {"[P01616-1]\n16,Lamp,1,1\n", "line 7: output 16 is beyond the board's outputs 0 to 15: the board refuses it on every poll"},
        {"[PLED64-1]\nx,Lamp,1,1\n", "line 7: output \"x\" is not a number: it reads as 0"},
        {"[PLED64-1]\n3,Lamp,0,2\n", "line 7: mask \"0\" names no bit: the lamp never lights"},
        {"[PLED64-1]\n3,Lamp,2147483648,2\n", "line 7: mask \"2147483648\" is no bit of a 32-bit word: the lamp stays dark"},
        {"[PLED64-1]\n3,Lamp,1,one\n", "line 7: word \"one\" is not a number (0 to 4): the lamp stays dark"},
        {"[PTLED-1]\n0,Fuel,FUELFLO,\n",
         "line 7: \"FUELFLO\" is no TextLED keyword: the line stays empty (did you mean FUELFLOW?)"},
        {"[PTLED-1]\n4,Fuel,FUELFLOW,\n", "line 7: display line \"4\" is not one of the TextLED's lines 0 to 3"},
        {"[PTLCD-1]\n1,Chaff,CMD,\n",
         "line 7: \"CMD\" is no TextLCD mode (PFD or CMDS): the display shows nothing (did you mean CMDS?)"},
        {"[PTLCD-1]\n1,A,PFD,\n2,B,,\n3,C,,\n", "line 9: row 3 of [PTLCD-1] is LCD line 2, beyond the display's lines 0 to 1"},
        {"[GAUGES]\n0,Oil,OILPRES,0\n[P4SERVO-1]\n5,Oil,,1\n",
         "line 9: motor \"5\" is not one of the board's motors 0 to 3: the board refuses it on every poll"},
        {"[GAUGES]\n0,Oil,OILPRES,0\n[P4SERVO-1]\n0,Oil,,0\n",
         "line 9: the gauge row \"0\" names no gauge (they count from 1): the motor drives nothing"},
        {"[GAUGES]\n0,Oil,OILPRES,0\n[P4SERVO-1]\n0,Oil,,1\n1,Oil,,1\n",
         "line 10: gauge row 1 is already followed on this board (line 9): a gauge drives one motor per board, and "
         "only this row's motor moves"},
        {"[GAUGES]\n0,A,OILPRES,0\n1,B,RPM,0\n2,C,NOZPOS,0\n3,D,EPUFuel,0\n[P4SERVO-2]\n0,A,,1\n1,B,,2\n2,C,,3\n3,D,,4\n"
         "0,E,,1\n",
         "line 16: only the first four rows of [P4SERVO-2] count (a board has four motors): this row drives nothing"},
        {"[GAUGES]\n0,Speed,KIAS,0\n[P4SERVO-2]\n3,Speed,,1\n",
         "line 9: motor 3 follows \"KIAS\" (Speed), whose value leaves the board's -23..233: calibrate it in "
         "[CALIBRATION]"},
        {"[GAUGES]\n0,Speed,KIAS,0\n\n1,Oil,OILPRES,0\n",
         "line 8: an empty line inside [GAUGES]: this station skips it, but a station that reads the format strictly "
         "takes it as a row and loses the rows after it"},
        {"[GAUGE]\n0,Oil,OILPRES,0\n",
         "line 6: [GAUGE] is no section the station knows: its rows are ignored (did you mean GAUGES?)"},
        {"[NOSCREENUPDATE]\nFALSE\n[NOSCREENUPDATE]\nTRUE\n",
         "line 8: [NOSCREENUPDATE] is given a second time (first on line 6): both values are applied, this one last"},
        {"[EPICAnalogs]\nx,RPM,RPM,\n", "line 5: [EPICAnalogs] is given a second time (first on line 5): this one replaces the first"},
        {"[CALIBRATION]\nP4SERVO-1,0,-23..233,0:0 100:50 90:60\n",
         "line 7: calibration of P4SERVO-1 motor 0: the breakpoints are not increasing: 90 follows 100; the motor is "
         "sent its adjusted value as it is"},
        {"[CALIBRATION]\nP4SERVO-1,0,0..100,0:0 100:150\n",
         "line 7: the breakpoint 100:150 sends the needle outside the motor's range 0..100; it stops at the range's end"},
        {"[CALIBRATION]\nSERVO-1,0,-30..250,0:0 100:150\n",
         "line 7: the motor's range \"-30..250\" goes beyond the board's -23..233: positions outside it are refused"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> said = warningsOf(std::string(kRequired) + c.rows);
        // With position 0, rfind can match only at the start, so this is a prefix test. The text
        // raises more than one warning: each is looked for with Contains, and the whole-list
        // comparison below is skipped.
        if (c.rows.rfind("[EPICAnalogs]", 0) == 0) {
            // The second [EPICAnalogs] also has a pigeonhole that is no number.
            EXPECT_THAT(said, ::testing::Contains(
                                  "line 7: pigeonhole \"x\" is not a number: the send goes to the last pigeonhole set"));
            EXPECT_THAT(said, ::testing::Contains("line 6: [EPICAnalogs] is given a second time (first on line 5): "
                                                  "this one replaces the first"));
            continue;
        }
        EXPECT_THAT(said, ::testing::ElementsAre(c.said)) << c.rows;
    }
}

// Stays on the edges of what is accepted: output 63 is the last of 0 to 63, fuelflow and pfd are
// in small letters, and the calibration ends at 220, the top of its own range. Calibrating motor 0
// also keeps the KIAS range warning away.
TEST(ConfigWarnings, AFileThatWillWorkHasNone)
{
    const std::string file = std::string(kRequired) +
                             "[PLED64-1]\n0,Master Caution,1,1\n63,Gear - Nose Gear Down (Bit),0,0\n"
                             "[PTLED-1]\n0,Fuel,fuelflow,\n[PTLCD-1]\n1,A,pfd,\n"
                             "[GAUGES]\n0,Speed,KIAS,0\n1,Oil,OILPRES,0\n2,HUD text,hud,0\n"
                             "[P4SERVO-1]\n0,Speed,,1\n1,Oil,,2\n"
                             "[CALIBRATION]\nP4SERVO-1,0,0..220,0:0 850:220\n";
    EXPECT_THAT(warningsOf(file), ::testing::ElementsAre("line 16: \"hud\" is no gauge keyword: the row shows the "
                                                         "file's own text and reads no flight data"))
        << "a gauge keyword the station does not know is still said, without a hint";
}

TEST(ConfigWarnings, NearestKnownOnlyForLikelyMisspellings)
{
    // A hit comes back in the list's own spelling: kiass gives KIAS.
    const std::vector<std::string_view> known = {"KIAS", "RPM", "FUELFLOW", "NOZZZLE2"};
    EXPECT_EQ(nearestKnown("kiass", known), "KIAS");
    EXPECT_EQ(nearestKnown("RPMM", known), "RPM");
    EXPECT_EQ(nearestKnown("NOZZLE2", known), "NOZZZLE2");
    // Two letters have changed places, so two positions differ, and that is still close enough.
    EXPECT_EQ(nearestKnown("FUELFLWO", known), "FUELFLOW");
    // HUD is as long as RPM but differs from it in all three letters, too far for a suggestion.
    EXPECT_EQ(nearestKnown("HUD", known), "");
    EXPECT_EQ(nearestKnown("", known), "");
}

}  // namespace
}  // namespace station
