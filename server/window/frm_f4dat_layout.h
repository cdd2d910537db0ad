// frmF4Dat's controls as data: one row per control, in creation order (a frame before what it
// holds), built by one loop and checked by the tests against the same table. Positions are the
// design's twips relative to the parent (the window or a frame). Rows without a caption get their
// text from the model when the window is made.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace server {

// What a control is for; the window and its tests find controls by role, never by a bare index.
enum class F4DatRole {
    StatusFrame,         // fraF4Dat(0)
    StatusText,          // lblF4Dat(0): "Falcon Inactive" / "Tarvex" in the status colour
    TimerCaption,        // lblF4Dat(1)
    IntervalSlider,      // sldF4Dat(0)
    IntervalText,        // lblF4Dat(3): the interval in ms
    MemoryFrame,         // fraF4Dat(1)
    MemoryModelList,     // cboF4Dat(0)
    TcpFrame,            // fraF4Dat(2)
    TransmitCheck,       // chkF4Dat(0)
    HostIdCaption,       // lblF4Dat(5)
    HostNameText,        // lblF4Dat(7)
    HostIpCaption,       // lblF4Dat(6)
    HostAddressText,     // lblF4Dat(8)
    PortCaption,         // lblF4Dat(9)
    PortField,           // fldPort
    ConnectionsCaption,  // lblF4Dat(11)
    ConnectionCountText, // lblF4Dat(10): blank until the count is first set
    DebugList,           // lstTCPIPDebug: hidden at start-up, for good
    TerminateButton,     // cmdF4Dat(0)
};
inline constexpr std::size_t kF4DatRoleCount = std::size_t(F4DatRole::TerminateButton) + 1;

enum class F4DatKind { Frame, Label, BoxedLabel, StatusLabel, Slider, ComboBox, CheckBox, LineEdit, List, Button };
enum class F4DatFont { Window, WindowBold, Control, ControlBold };  // Arial 8.25 or 9.75 points
enum class F4DatAlign { Default, Right, Centre };                 // right and centre: vertically centred

struct F4DatControlSpec {
    F4DatRole role;
    std::string_view name;     // the object name: control name, "_" and index for control arrays
    F4DatKind kind;
    std::string_view caption;  // "&" marks an access key; empty where the model gives the text
    std::optional<F4DatRole> parent;  // a frame, or none for the window itself
    int left, top, width, height;
    F4DatFont font = F4DatFont::Control;
    F4DatAlign align = F4DatAlign::Default;
};

inline constexpr double kF4DatWindowPoints = 8.25;
inline constexpr double kF4DatControlPoints = 9.75;

namespace f4dat_layout {
using R = F4DatRole;
using K = F4DatKind;
using F = F4DatFont;
using A = F4DatAlign;
inline constexpr std::optional<F4DatRole> kWindow = std::nullopt;
}  // namespace f4dat_layout

inline constexpr std::array<F4DatControlSpec, kF4DatRoleCount> kF4DatControls = [] {
    using namespace f4dat_layout;
    return std::array<F4DatControlSpec, kF4DatRoleCount>{{
        {R::StatusFrame, "fraF4Dat_0", K::Frame, "Program Status", kWindow, 60, 105, 6945, 870, F::WindowBold},
        {R::StatusText, "lblF4Dat_0", K::StatusLabel, "Falcon Active", R::StatusFrame, 90, 315, 1770, 390, F::Control, A::Centre},
        {R::TimerCaption, "lblF4Dat_1", K::Label, "F4 Timer (ms):", R::StatusFrame, 1980, 405, 1845, 270, F::Control, A::Right},
        {R::IntervalSlider, "sldF4Dat_0", K::Slider, "", R::StatusFrame, 3840, 420, 1890, 270, F::Window},
        {R::IntervalText, "lblF4Dat_3", K::BoxedLabel, "", R::StatusFrame, 5865, 360, 690, 330, F::Control, A::Centre},
        {R::MemoryFrame, "fraF4Dat_1", K::Frame, "Memory Model", kWindow, 7125, 105, 2475, 870, F::WindowBold},
        {R::MemoryModelList, "cboF4Dat_0", K::ComboBox, "", R::MemoryFrame, 135, 360, 2220, 360},
        {R::TcpFrame, "fraF4Dat_2", K::Frame, "TCP/IP Info", kWindow, 60, 990, 6945, 3645, F::WindowBold},
        {R::TransmitCheck, "chkF4Dat_0", K::CheckBox, "Transmit TCP/IP", R::TcpFrame, 1005, 210, 1755, 285},
        {R::HostIdCaption, "lblF4Dat_5", K::Label, "Host ID:", R::TcpFrame, 135, 660, 810, 270, F::Control, A::Right},
        {R::HostNameText, "lblF4Dat_7", K::BoxedLabel, "", R::TcpFrame, 1005, 630, 1545, 345, F::Control, A::Centre},
        {R::HostIpCaption, "lblF4Dat_6", K::Label, "Host IP:", R::TcpFrame, 150, 1065, 795, 270, F::Control, A::Right},
        {R::HostAddressText, "lblF4Dat_8", K::BoxedLabel, "", R::TcpFrame, 1005, 1035, 1545, 345, F::Control, A::Centre},
        {R::PortCaption, "lblF4Dat_9", K::Label, "Port:", R::TcpFrame, 150, 1440, 795, 270, F::Control, A::Right},
        {R::PortField, "fldPort", K::LineEdit, "", R::TcpFrame, 1005, 1455, 1545, 360, F::Control, A::Centre},
        {R::ConnectionsCaption, "lblF4Dat_11", K::Label, "Connections:", R::TcpFrame, 3585, 660, 1230, 270, F::Control, A::Right},
        {R::ConnectionCountText, "lblF4Dat_10", K::BoxedLabel, "", R::TcpFrame, 4875, 630, 1545, 345, F::Control, A::Centre},
        {R::DebugList, "lstTCPIPDebug", K::List, "", R::TcpFrame, 105, 1995, 6690, 1530},
        {R::TerminateButton, "cmdF4Dat_0", K::Button, "&Terminate Tarvex Server", kWindow, 7155, 2250, 2370, 600, F::ControlBold},
    }};
}();

// Every row sits at its role's place, so a role indexes the table and the window's controls alike.
constexpr bool rowsInRoleOrder()
{
    for (std::size_t i = 0; i < kF4DatControls.size(); ++i)
        if (std::size_t(kF4DatControls[i].role) != i) return false;
    return true;
}
static_assert(rowsInRoleOrder());

constexpr const F4DatControlSpec& f4datSpec(F4DatRole role) { return kF4DatControls[std::size_t(role)]; }

}  // namespace server
