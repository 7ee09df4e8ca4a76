/*
 * Checks the text of a rate for both orientations: short numbers are padded, and zero, negative
 * and absent rates become dashes without padding.
 */
#include "ui/rate_panel.h"

#include <gtest/gtest.h>

using namespace pulsa;

TEST(RateString, PadsByOrientationAndShowsDashesForNoRate)
{
    struct Case {
        std::optional<int> rate;
        Orientation orientation;
        const char* expected;
    };
    // Each digit short of three adds two spaces: 7 gets four and 72 gets two, split around the
    // number in portrait and all behind it in landscape.
    const Case cases[] = {
        {7, Orientation::portrait, "  7  "},
        {72, Orientation::portrait, " 72 "},
        {120, Orientation::portrait, "120"},
        {1200, Orientation::portrait, "1200"},
        {0, Orientation::portrait, "--"},
        {-101, Orientation::portrait, "--"},
        {std::nullopt, Orientation::portrait, "--"},
        {7, Orientation::landscape, "7    "},
        {72, Orientation::landscape, "72  "},
        {120, Orientation::landscape, "120"},
        {1, Orientation::landscape, "1    "},
        {0, Orientation::landscape, "--"},
        {-3, Orientation::landscape, "--"},
        {std::nullopt, Orientation::landscape, "--"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buildRateString(c.rate, c.orientation), QString::fromUtf8(c.expected))
            << (c.rate ? *c.rate : -9999) << " " << int(c.orientation);
}
