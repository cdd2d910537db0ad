// frmMondrel's controls as data: one row per control, built by one loop and checked by the tests
// against the same table. Positions are twips relative to the parent: a frame's own corner, or for
// a tab page the tab control's top-left corner, tab strip included (the window places them so).
#pragma once

#include "station/core/station_state.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace station {

// What a control is for; the window finds the controls it acts on by role, never by name or a bare
// index. Controls that only stand where the layout puts them (captions, most frames) have none.
enum class MondrelRole : std::uint8_t {
    None,
    DevicesFrame,           // fraBrisko_0: the device list's frame
    OptionDcom,             // optConnectType_1
    OptionTcpIp,            // optConnectType_0
    AddressField,           // fldBrisko_0
    PortField,              // fldBrisko_1
    MessageText,            // lblTCPIPMsg: the connection's message
    NoScreenUpdateCheck,    // chkBrisko_0: "Update Lights/Gauges - Not Screen"
    AllLampsOnCheck,        // chkBrisko_1
    BrightnessSlider,       // sldBrisko_0: "Day" to "Night"
    OpenEpicButton,         // btnOpenEpic
    CloseEpicButton,        // btnCloseEpic
    UpdateEpicAnywayCheck,  // chkBrisko_2: "Update Values Without EPIC Present"
    PollSlider,             // sldBrisko_1: the poll interval, ms
    TimerValueText,         // lblTimerValue: the poll interval as text
    SiocFrame,              // fraBrisko_20: SIOC/IOCP, enabled or not as a whole
    Led64Frame1,            // fraBrisko_7
    Led64Frame2,            // fraBrisko_8
    KitFrame1,              // fraBrisko_2
    KitFrame2,              // fraBrisko_9
    DedText,                // lblBrisko_0: the DED lines
    PflText,                // lblBrisko_2: the PFD (fault list) lines
    GaugesFrame,            // fraBrisko_11
    GForceText,             // lblBrisko_15
    Servo1Text,             // lblBrisko_24: the G-suit servo 1 position
    Servo2Text,             // lblBrisko_25
    MfdLeftFrame,           // fraBrisko_12
    MfdRightFrame,          // fraBrisko_13
    EpicFrame,              // fraBrisko_19
    GearUpButton,           // Command1
    GearDownButton,         // Command2
    TimerEnabledCheck,      // Check1
};
inline constexpr std::size_t kMondrelRoleCount = std::size_t(MondrelRole::TimerEnabledCheck) + 1;

enum class ControlKind { Frame, Label, ValueLabel, TextBox, Option, CheckBox, Slider, Button, Grid, Picture };
enum class FontKind { Arial, ArialBold, Courier };

struct ControlSpec {
    std::string_view id;       // object name: control name, "_" and index for control arrays
    ControlKind kind;
    std::string_view caption;  // "&" marks an access key
    std::string_view parent;   // "tab0".."tab9" or a frame's id
    int left, top, width, height;
    FontKind font = FontKind::Arial;
    int min = 0, max = 0, value = 0;  // sliders
    MondrelRole role = MondrelRole::None;
    std::optional<GridId> grid = std::nullopt;  // grids: the one shown, grdMondrel(its number)
};

// The window's design client area and tab control, twips.
inline constexpr int kClientWidth = 11295;
inline constexpr int kClientHeight = 6420;
inline constexpr int kTabLeft = 75, kTabTop = 240, kTabWidth = 11025, kTabHeight = 5610;
inline constexpr int kStatusBarHeight = 300;
// What a window's title bar, menu and borders add to the design client area: the outer size at
// which the resize rule gives the design layout (5610 + 1500 high, 11025 + 300 wide).
inline constexpr int kUndecoratedHeightTwips = kTabHeight + 1500 - kClientHeight;
inline constexpr int kUndecoratedWidthTwips = kTabWidth + 300 - kClientWidth;
inline constexpr int kStatusPanel1Min = 2200;
inline constexpr int kStatusPanel2Min = 1200;
inline constexpr std::array<std::string_view, 10> kTabCaptions{
    "Control", "PhidgetLED-64", "Phidget 0/16/16", "Text Displays", "Gauges", "G-Suit", "MFDs", "HUD",
    "EPIC (USB)", "Switches"};

// The resize rule, twips. A size that would be negative is not applied (that statement is
// skipped); widths of frames and grids never change.
struct ResizeLayout {
    int tabWidth, tabHeight;  // the tab control
    int frameHeight;          // H: fraBrisko(7) and the frames that follow it
};
inline constexpr std::array<MondrelRole, 9> kResizedFrames{
    MondrelRole::Led64Frame1, MondrelRole::Led64Frame2, MondrelRole::KitFrame1, MondrelRole::KitFrame2,
    MondrelRole::GaugesFrame, MondrelRole::DevicesFrame, MondrelRole::EpicFrame, MondrelRole::MfdLeftFrame,
    MondrelRole::MfdRightFrame};
inline constexpr std::array<GridId, 4> kGridsAtHMinus300{GridId::Led64_1, GridId::Led64_2, GridId::Kit_1,
                                                        GridId::Kit_2};
inline constexpr std::array<GridId, 5> kGridsAtHMinus400{GridId::Gauges, GridId::Devices, GridId::Epic,
                                                        GridId::MfdLeft, GridId::MfdRight};

// `current` is what the controls have now; returns what they get from an outer window size.
constexpr ResizeLayout formResize(ResizeLayout current, int outerWidth, int outerHeight)
{
    ResizeLayout next = current;
    if (outerHeight - 1500 >= 0)
        next.tabHeight = outerHeight - 1500;
    if (outerWidth - 300 >= 0)
        next.tabWidth = outerWidth - 300;
    if (next.tabHeight - 800 >= 0)
        next.frameHeight = next.tabHeight - 800;
    return next;
}

using K = ControlKind;
using F = FontKind;

// Frames before what they hold, so one pass can create every control with its parent.
inline constexpr ControlSpec kControls[] = {
    // Tab 0 "Control"
    {"fraBrisko_0", K::Frame, "Devices", "tab0", 195, 650, 4215, 4140, F::Arial, 0, 0, 0, MondrelRole::DevicesFrame},
    {"grdMondrel_4", K::Grid, "", "fraBrisko_0", 90, 270, 4035, 3740, F::Arial, 0, 0, 0, MondrelRole::None, GridId::Devices},
    {"fraBrisko_1", K::Frame, "Communication", "tab0", 4485, 660, 3195, 3255},
    {"optConnectType_1", K::Option, "DCOM", "fraBrisko_1", 135, 270, 1455, 375, F::Arial, 0, 0, 0, MondrelRole::OptionDcom},
    {"optConnectType_0", K::Option, "TCP/IP", "fraBrisko_1", 180, 810, 1455, 330, F::Arial, 0, 0, 0, MondrelRole::OptionTcpIp},
    {"lblBrisko_3", K::Label, "Address:", "fraBrisko_1", 90, 1215, 855, 255},
    {"fldBrisko_0", K::TextBox, "", "fraBrisko_1", 1005, 1185, 1485, 315, F::Arial, 0, 0, 0, MondrelRole::AddressField},
    {"lblBrisko_4", K::Label, "Port:", "fraBrisko_1", 90, 1605, 855, 255},
    {"fldBrisko_1", K::TextBox, "", "fraBrisko_1", 1005, 1575, 1485, 315, F::Arial, 0, 0, 0, MondrelRole::PortField},
    {"lblBrisko_5", K::Label, "Message:", "fraBrisko_1", 90, 2010, 855, 255},
    {"lblTCPIPMsg", K::ValueLabel, "", "fraBrisko_1", 1005, 1980, 1515, 315, F::Arial, 0, 0, 0, MondrelRole::MessageText},
    {"fraBrisko_3", K::Frame, "Lighting Options", "tab0", 4545, 3900, 3195, 1515},
    {"chkBrisko_0", K::CheckBox, "Update Lights/Gauges - Not Screen", "fraBrisko_3", 120, 255, 2955, 255, F::Arial, 0, 0, 0, MondrelRole::NoScreenUpdateCheck},
    {"chkBrisko_1", K::CheckBox, "All Lamps On", "fraBrisko_3", 120, 555, 2955, 255, F::Arial, 0, 0, 0, MondrelRole::AllLampsOnCheck},
    {"lblBrisko_6", K::Label, "Day", "fraBrisko_3", 90, 990, 450, 255},
    {"sldBrisko_0", K::Slider, "", "fraBrisko_3", 540, 900, 2100, 420, F::Arial, 50, 100, 75, MondrelRole::BrightnessSlider},
    {"lblBrisko_7", K::Label, "Night", "fraBrisko_3", 2670, 990, 495, 255},
    {"fraBrisko_15", K::Frame, "EPIC Controls", "tab0", 7785, 660, 3105, 1845},
    {"btnOpenEpic", K::Button, "Open Epic", "fraBrisko_15", 180, 300, 1275, 435, F::Arial, 0, 0, 0, MondrelRole::OpenEpicButton},
    {"btnCloseEpic", K::Button, "Close Epic", "fraBrisko_15", 1635, 300, 1275, 435, F::Arial, 0, 0, 0, MondrelRole::CloseEpicButton},
    {"chkBrisko_2", K::CheckBox, "Update Values Without EPIC Present", "fraBrisko_15", 180, 960, 2790, 495, F::Arial, 0, 0, 0, MondrelRole::UpdateEpicAnywayCheck},
    {"fraBrisko_14", K::Frame, "Program Control", "tab0", 7785, 2580, 3105, 1320},
    {"lblBrisko_8", K::Label, "Polling Timer (milliseconds)", "fraBrisko_14", 120, 270, 2865, 255},
    {"sldBrisko_1", K::Slider, "", "fraBrisko_14", 120, 600, 2250, 420, F::Arial, 1, 250, 100, MondrelRole::PollSlider},
    {"lblTimerValue", K::ValueLabel, "", "fraBrisko_14", 2430, 645, 555, 315, F::Arial, 0, 0, 0, MondrelRole::TimerValueText},
    {"fraBrisko_20", K::Frame, "SIOC/IOCP", "tab0", 7785, 3885, 3105, 1545, F::Arial, 0, 0, 0, MondrelRole::SiocFrame},
    {"lblBrisko_9", K::Label, "Server IP", "fraBrisko_20", 90, 300, 900, 255},
    {"fldBrisko_2", K::TextBox, "", "fraBrisko_20", 1035, 270, 1890, 315},
    {"lblBrisko_10", K::Label, "Port:", "fraBrisko_20", 90, 660, 900, 255},
    {"fldBrisko_3", K::TextBox, "", "fraBrisko_20", 1035, 630, 900, 315},
    {"btnConnectSIOC", K::Button, "Connect", "fraBrisko_20", 90, 1050, 915, 375},
    {"btnDisconnectSIOC", K::Button, "Disconnect", "fraBrisko_20", 1035, 1050, 1020, 375},
    {"lblSIOCStatus", K::ValueLabel, "", "fraBrisko_20", 2115, 1050, 870, 375},
    // Tab 1 "PhidgetLED-64"
    {"fraBrisko_7", K::Frame, "PhidgetLED 64 - 1", "tab1", 150, 650, 4632, 4575, F::Arial, 0, 0, 0, MondrelRole::Led64Frame1},
    {"grdMondrel_0", K::Grid, "", "fraBrisko_7", 120, 240, 4392, 4275, F::Arial, 0, 0, 0, MondrelRole::None, GridId::Led64_1},
    {"fraBrisko_8", K::Frame, "PhidgetLED 64 - 2", "tab1", 4956, 650, 4632, 4575, F::Arial, 0, 0, 0, MondrelRole::Led64Frame2},
    {"grdMondrel_1", K::Grid, "", "fraBrisko_8", 120, 240, 4392, 4275, F::Arial, 0, 0, 0, MondrelRole::None, GridId::Led64_2},
    // Tab 2 "Phidget 0/16/16"
    {"fraBrisko_2", K::Frame, "Phidget 0/16/16 - 1", "tab2", 150, 660, 4632, 4575, F::Arial, 0, 0, 0, MondrelRole::KitFrame1},
    {"grdMondrel_2", K::Grid, "", "fraBrisko_2", 120, 240, 4392, 4275, F::Arial, 0, 0, 0, MondrelRole::None, GridId::Kit_1},
    {"fraBrisko_9", K::Frame, "Phidget 0/16/16 - 2", "tab2", 4956, 650, 4632, 4575, F::Arial, 0, 0, 0, MondrelRole::KitFrame2},
    {"grdMondrel_5", K::Grid, "", "fraBrisko_9", 120, 240, 4392, 4275, F::Arial, 0, 0, 0, MondrelRole::None, GridId::Kit_2},
    // Tab 3 "Text Displays"
    {"fraBrisko_5", K::Frame, "Phidget TextLED - 1", "tab3", 120, 405, 5340, 1995},
    {"grdMondrel_3", K::Grid, "", "fraBrisko_5", 120, 240, 5100, 1635, F::Arial, 0, 0, 0, MondrelRole::None, GridId::TextLed_1},
    {"fraBrisko_17", K::Frame, "Phidget TextLED - 2", "tab3", 5535, 405, 5340, 1995},
    {"grdMondrel_11", K::Grid, "", "fraBrisko_17", 120, 240, 5100, 1635, F::Arial, 0, 0, 0, MondrelRole::None, GridId::TextLed_2},
    {"fraBrisko_4", K::Frame, "Phidget TextLCD - 1", "tab3", 120, 2430, 5340, 1335},
    {"grdMondrel_6", K::Grid, "", "fraBrisko_4", 120, 240, 5100, 975, F::Arial, 0, 0, 0, MondrelRole::None, GridId::TextLcd_1},
    {"fraBrisko_18", K::Frame, "Phidget TextLCD - 2", "tab3", 5535, 2430, 5340, 1335},
    {"grdMondrel_12", K::Grid, "", "fraBrisko_18", 120, 240, 5100, 975, F::Arial, 0, 0, 0, MondrelRole::None, GridId::TextLcd_2},
    {"fraBrisko_10", K::Frame, "DED", "tab3", 120, 3780, 3345, 1545},
    {"lblBrisko_0", K::ValueLabel, "", "fraBrisko_10", 90, 240, 3165, 1215, F::Courier, 0, 0, 0, MondrelRole::DedText},
    {"fraBrisko_16", K::Frame, "PFD", "tab3", 3810, 3795, 3345, 1545},
    {"lblBrisko_2", K::ValueLabel, "", "fraBrisko_16", 90, 240, 3165, 1215, F::Courier, 0, 0, 0, MondrelRole::PflText},
    // Tab 4 "Gauges"
    {"fraBrisko_11", K::Frame, "Analog Data", "tab4", 120, 540, 9075, 4725, F::Arial, 0, 0, 0, MondrelRole::GaugesFrame},
    {"grdMondrel_7", K::Grid, "", "fraBrisko_11", 120, 240, 8835, 4325, F::Arial, 0, 0, 0, MondrelRole::None, GridId::Gauges},
    // Tab 5 "G-Suit"
    {"fraBrisko_6", K::Frame, "Phidget Servo / G-Suit Beta", "tab5", 360, 650, 4812, 2145},
    {"lblBrisko_16", K::Label, "G-Force", "fraBrisko_6", 240, 405, 1095, 255},
    {"lblBrisko_15", K::ValueLabel, "Gs", "fraBrisko_6", 1440, 375, 1095, 315, F::Arial, 0, 0, 0, MondrelRole::GForceText},
    {"lblBrisko_17", K::Label, "Servo Output", "fraBrisko_6", 240, 945, 1500, 255},
    {"lblBrisko_18", K::Label, "Servo", "fraBrisko_6", 240, 1365, 615, 255},
    {"lblBrisko_19", K::Label, "1", "fraBrisko_6", 900, 1365, 255, 255},
    {"lblBrisko_24", K::ValueLabel, "", "fraBrisko_6", 1200, 1335, 1095, 315, F::Arial, 0, 0, 0, MondrelRole::Servo1Text},
    {"lblBrisko_20", K::Label, "2", "fraBrisko_6", 2460, 1365, 255, 255},
    {"lblBrisko_25", K::ValueLabel, "", "fraBrisko_6", 2760, 1335, 1095, 315, F::Arial, 0, 0, 0, MondrelRole::Servo2Text},
    // Tab 6 "MFDs"
    {"fraBrisko_12", K::Frame, "Left MFD", "tab6", 150, 650, 3945, 4575, F::Arial, 0, 0, 0, MondrelRole::MfdLeftFrame},
    {"grdMondrel_8", K::Grid, "", "fraBrisko_12", 120, 240, 3705, 4175, F::Arial, 0, 0, 0, MondrelRole::None, GridId::MfdLeft},
    {"fraBrisko_13", K::Frame, "Right MFD", "tab6", 4215, 650, 3945, 4575, F::Arial, 0, 0, 0, MondrelRole::MfdRightFrame},
    {"grdMondrel_9", K::Grid, "", "fraBrisko_13", 120, 240, 3705, 4175, F::Arial, 0, 0, 0, MondrelRole::None, GridId::MfdRight},
    // Tab 8 "EPIC (USB)"
    {"picEpic", K::Picture, "", "tab8", 555, 660, 1920, 3600},
    {"fraBrisko_19", K::Frame, "Epic Data Settings", "tab8", 3150, 630, 6330, 4260, F::Arial, 0, 0, 0, MondrelRole::EpicFrame},
    {"grdMondrel_10", K::Grid, "", "fraBrisko_19", 225, 270, 5880, 3900, F::Arial, 0, 0, 0, MondrelRole::None, GridId::Epic},
    {"lblBrisko_21", K::Label, "Use Configuration File To Change Pigeonhole Numbers Used", "tab8", 555, 4545,
     2265, 645},
    // Tab 9 "Switches"
    {"Command1", K::Button, "Gear Up", "tab9", 360, 675, 1365, 510, F::Arial, 0, 0, 0, MondrelRole::GearUpButton},
    {"Command2", K::Button, "Gear Down", "tab9", 345, 1470, 1380, 495, F::Arial, 0, 0, 0, MondrelRole::GearDownButton},
    {"Check1", K::CheckBox, "Timer Enabled", "tab9", 2070, 1575, 2085, 255, F::Arial, 0, 0, 0, MondrelRole::TimerEnabledCheck},
};

namespace detail {
// A grid's name carries the number of the grid it shows, and every role is on one row.
constexpr bool gridNamesMatchTheirGrids()
{
    constexpr std::string_view prefix = "grdMondrel_";
    for (const ControlSpec& c : kControls) {
        if ((c.kind == ControlKind::Grid) != c.grid.has_value())
            return false;
        if (!c.grid)
            continue;
        if (c.id.substr(0, prefix.size()) != prefix)
            return false;
        int n = 0;
        for (const char ch : c.id.substr(prefix.size()))
            n = n * 10 + (ch - '0');
        if (n != static_cast<int>(*c.grid))
            return false;
    }
    return true;
}
constexpr bool everyRoleOnOneRow()
{
    for (std::size_t r = 1; r < kMondrelRoleCount; ++r) {
        int rows = 0;
        for (const ControlSpec& c : kControls)
            rows += static_cast<std::size_t>(c.role) == r;
        if (rows != 1)
            return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::gridNamesMatchTheirGrids(), "kControls: grdMondrel_N shows grid N");
static_assert(detail::everyRoleOnOneRow(), "kControls: one row per role");

}  // namespace station
