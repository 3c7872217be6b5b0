// SPDX-License-Identifier: GPL-3.0-or-later
#include "race/race_test_support.h"
#include "track/track.h"

namespace {

class Hazards : public RaceTest {
  protected:
    // The rows painted by n steps, with the colour of each.
    std::vector<std::pair<int, int>> steps(int n) {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < n; ++i) {
            const HazardState& s = hazardStates[0];
            stepHazards();
            out.push_back({trackData.hazards[0].baseY - s.offset, s.colour});
        }
        return out;
    }
    void one(int16_t baseY, int16_t topY, uint8_t colour) {
        trackData.hazardCount = 1;
        trackData.hazards[0] = {50, baseY, topY};
        hazardStates[0].colour = colour;
        resetHazards();
    }
};

using Rows = std::vector<std::pair<int, int>>;

TEST_F(Hazards, RowSequences) {
    struct Case {
        int16_t baseY, topY;
        int steps;
        Rows rows;
    };
    const int Y = 14, B = 0;
    const Case cases[] = {
        {10, 7, 20, {{9, Y},  {8, Y},  {7, Y},  {6, Y},  {7, B},  {8, B}, {9, B},
                     {10, B}, {11, B}, {10, Y}, {9, Y},  {8, Y},  {7, Y}, {6, Y},
                     {7, B},  {8, B},  {9, B},  {10, B}, {11, B}, {10, Y}}},
        {10, 10, 8, {{9, Y}, {10, B}, {11, B}, {10, Y}, {9, Y}, {10, B}, {11, B}, {10, Y}}},
        {10, 11, 6, {{11, B}, {10, Y}, {11, B}, {10, Y}, {11, B}, {10, Y}}},  // top below the base
    };
    for (const Case& c : cases) {
        one(c.baseY, c.topY, 14);
        EXPECT_EQ(steps(c.steps), c.rows) << c.baseY << " " << c.topY;
    }
}

TEST_F(Hazards, TheFirstRiseOfARunIsBlackAndTheColourCarriesOver) {
    trackData.hazardCount = 1;
    trackData.hazards[0] = {50, 10, 7};
    resetHazards();  // a fresh run: the slot holds black
    const Rows first = steps(4);
    for (const auto& r : first) EXPECT_EQ(r.second, 0);
    steps(1);  // turns at the top, black
    steps(5);  // down and back to rising, yellow
    EXPECT_EQ(hazardStates[0].colour, 14);
    resetHazards();  // the next race
    EXPECT_EQ(hazardStates[0].colour, 14);
    EXPECT_EQ(steps(1)[0], (std::pair<int, int>{9, 14}));
}

TEST_F(Hazards, NoHazardsNoPixels) {
    trackData.hazardCount = 0;
    trackData.hazards[0] = {50, 20, 10};  // a slot beyond the count: never stepped
    hazardStates[0] = {3, 1, 14};
    stepHazards();
    EXPECT_EQ(count(0), kScreenWidth * kScreenHeight) << "nothing drawn";
    EXPECT_EQ(hazardStates[0].offset, 3);
}

TEST_F(Hazards, AWallInTheColumnIsAlternatelyYellowAndBlack) {
    one(20, 10, 14);
    putPixel(50, 15, 10);
    std::vector<uint8_t> seen;
    for (int i = 0; i < 2 * (2 * 10 + 4); ++i) {
        stepHazards();
        seen.push_back(getPixel(50, 15));
    }
    // The wall until the first rise reaches it; then yellow from each rise to the
    // fall that passes it, black from that fall to the next rise.
    std::vector<uint8_t> expected;
    for (auto [colour, steps] : {std::pair{10, 4}, {14, 12}, {0, 12}, {14, 12}, {0, 8}})
        expected.insert(expected.end(), steps, static_cast<uint8_t>(colour));
    EXPECT_EQ(seen, expected);
}

TEST_F(Hazards, AHazardCrashesTheCar) {
    one(120, 80, 14);
    for (int i = 0; i < 30; ++i) stepHazards();  // the bar has grown
    carState.screenX = 46;
    carState.screenY = 100;
    carState.heading = 0;
    directionFromHeading();
    raceState.raceEnd = 0;
    checkTerrain();
    EXPECT_EQ(raceState.raceEnd, 'k');
}

}  // namespace
