// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

// The frame's own rounding must give what the maths library gives, halves and
// the doubles just either side of them included.
TEST(RoundHalfAway, GivesWhatLroundGives) {
    const double cases[] = {0.0,
                            -0.0,
                            0.5,
                            -0.5,
                            1.5,
                            -1.5,
                            2.5,
                            -2.5,
                            0.49999999999999994,
                            -0.49999999999999994,
                            std::nextafter(0.5, 1.0),
                            std::nextafter(-0.5, -1.0),
                            199.99999999999997,
                            200.5,
                            -634.5,
                            4503599627370495.5,
                            -4503599627370495.5,
                            4503599627370497.0,
                            1.0e6,
                            -1.0e6,
                            9.0e18,
                            1e-300};
    for (double v : cases) EXPECT_EQ(roundHalfAway(v), std::lround(v)) << v;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> wide(-2.0e6, 2.0e6);
    std::uniform_int_distribution<int> halves(-4000, 4000);
    for (int i = 0; i < 200000; ++i) {
        const double v = wide(random);
        const double h = halves(random) + 0.5;
        ASSERT_EQ(roundHalfAway(v), std::lround(v)) << v;
        ASSERT_EQ(roundHalfAway(h), std::lround(h)) << h;
        ASSERT_EQ(roundHalfAway(std::nextafter(h, 0.0)), std::lround(std::nextafter(h, 0.0))) << h;
    }
}
