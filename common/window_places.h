// Where tarvex's and mondrel's windows go when both run on one screen. Each places itself at the
// right edge of the screen (tarvex at the top, mondrel a little lower); the one that starts while
// the other runs goes below it instead, so neither covers the other when no window manager
// places them. The measures are the windows' own, in twips, with room for a title bar between.
#pragma once

namespace common {

inline constexpr int kServerWindowTopTwips = 500;      // tarvex's frmF4Dat
inline constexpr int kServerWindowHeightTwips = 3660;
inline constexpr int kStationWindowTopTwips = 1000;    // mondrel's frmMondrel
inline constexpr int kStationWindowHeightTwips = 7200;  // client area, menu and status bar
inline constexpr int kWindowGapTwips = 450;

// The single-instance lock files in the user's runtime directory that tell whether each runs.
inline constexpr const char* kServerLockName = "tarvex.lock";
inline constexpr const char* kStationLockName = "mondrel.lock";

inline constexpr int kStationTopBelowServerTwips = kServerWindowTopTwips + kServerWindowHeightTwips + kWindowGapTwips;
inline constexpr int kServerTopBelowStationTwips =
    kStationWindowTopTwips + kStationWindowHeightTwips + kWindowGapTwips;

}  // namespace common
