// How often the windows show what changed: about 30 times a second. The station writes its grids
// and boards on every poll (down to every millisecond) and its yields run the event loop several
// times within one poll, so the views gather changes and repaint at screen pace instead.
#pragma once

namespace station {

inline constexpr int kRepaintIntervalMs = 33;

}  // namespace station
