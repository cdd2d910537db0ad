/*
 * Checks both conversions against tables of worked values, including halves and a DPI of zero or
 * below.
 */
#include "appkit/twips.h"

#include <gtest/gtest.h>

namespace appkit {
namespace {

TEST(Twips, BothWaysRoundToTheNearest)
{
    // 500 twips at 120 DPI are 41.67 pixels: (60000 + 720) / 1440 gives 42.
    const struct {
        int twips;
        int dpi;
        int pixels;
    } toPixels[] = {
        {1440, 96, 96}, {15, 96, 1}, {7, 96, 0}, {8, 96, 1},  // 7.5 twips is half a pixel at 96 DPI
        {9660, 96, 644}, {500, 120, 42}, {1440, 144, 144}, {0, 96, 0},
    };
    for (const auto& c : toPixels) EXPECT_EQ(pixelsFromTwips(c.twips, c.dpi), c.pixels) << c.twips << " at " << c.dpi;

    // The last two rows have no usable DPI and take 15 twips to the pixel.
    const struct {
        int pixels;
        int dpi;
        int twips;
    } toTwips[] = {
        {96, 96, 1440}, {1, 96, 15}, {1, 120, 12}, {7, 144, 70}, {1, 0, 15}, {10, -1, 150},
    };
    for (const auto& c : toTwips) EXPECT_EQ(twipsFromPixels(c.pixels, c.dpi), c.twips) << c.pixels << " at " << c.dpi;
}

}  // namespace
}  // namespace appkit
