// The windows are designed in twips (1440 to the inch) and shown at the screen's DPI, both ways
// rounded to the nearest.
#pragma once

namespace appkit {

inline constexpr int kTwipsPerInch = 1440;

constexpr int pixelsFromTwips(int twips, int dpi)
{
    return (twips * dpi + kTwipsPerInch / 2) / kTwipsPerInch;
}

// A screen that reports no DPI is taken as 96 (15 twips to the pixel).
constexpr int twipsFromPixels(int pixels, int dpi)
{
    return dpi > 0 ? (pixels * kTwipsPerInch + dpi / 2) / dpi : pixels * 15;
}

}  // namespace appkit
