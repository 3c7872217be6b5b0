// SPDX-License-Identifier: GPL-3.0-or-later
#include "race/race_test_support.h"
#include "screen_text.h"

namespace {

class Contact : public RaceTest {
  protected:
    void place(int16_t x, int16_t y, int16_t heading) {
        carState.screenX = x;
        carState.screenY = y;
        carState.heading = heading;
        directionFromHeading();
    }
};

TEST_F(Contact, CarLineAndSamplePoints) {
    struct Case {
        int16_t heading;
        int rx, ry, fx, fy;      // the car line's ends
        int sx0, sy0, sx1, sy1;  // rear and front samples
        int ox0, oy0, ox1, oy1;  // one pixel further out
    };
    const Case cases[] = {
        {0, 97, 100, 103, 100, 96, 100, 104, 100, 95, 100, 105, 100},
        {45, 98, 98, 102, 102, 97, 97, 103, 103, 96, 96, 104, 104},
        {90, 100, 97, 100, 103, 100, 96, 100, 104, 100, 95, 100, 105},
    };
    for (const Case& c : cases) {
        clearScreen();
        place(100, 100, c.heading);
        drawCar();
        EXPECT_EQ(count(15), 7 - (c.heading == 45 ? 2 : 0)) << c.heading;
        EXPECT_EQ(getPixel(c.rx, c.ry), 15) << c.heading;
        EXPECT_EQ(getPixel(c.fx, c.fy), 15) << c.heading;
        // A wall pixel at either sample point crashes; one pixel further does not.
        for (auto [x, y] : {std::pair{c.sx0, c.sy0}, std::pair{c.sx1, c.sy1}}) {
            clearScreen();
            putPixel(x, y, 10);
            raceState.raceEnd = 0;
            checkTerrain();
            EXPECT_EQ(raceState.raceEnd, 'k') << c.heading << " at " << x << "," << y;
        }
        for (auto [x, y] : {std::pair{c.ox0, c.oy0}, std::pair{c.ox1, c.oy1}}) {
            clearScreen();
            putPixel(x, y, 10);
            raceState.raceEnd = 0;
            checkTerrain();
            EXPECT_EQ(raceState.raceEnd, 0) << c.heading << " at " << x << "," << y;
        }
        carState.prevScreenX = carState.screenX;
        carState.prevScreenY = carState.screenY;
        carState.prevDirX = carState.dirX;
        carState.prevDirY = carState.dirY;
        clearScreen();
        drawCar();
        eraseCar();
        EXPECT_EQ(count(15), 0);
    }
}

// What the two sample points meet, and the colour under the car line between
// them (never read): a crash ends the race after one crash effect (700 ms of
// pauses), water cuts the speed to 2 km/h; both can come from one read.
TEST_F(Contact, WhatTheSamplePointsMeet) {
    struct Case {
        uint8_t rear, front, under;
        bool crash, water;
    };
    std::vector<Case> cases;
    for (uint8_t c = 0; c < 16; ++c) {
        const bool crash = c == 10 || c == 6 || c == 14;
        cases.push_back({c, 0, 0, crash, c == 1});
        cases.push_back({0, c, 0, crash, c == 1});
        cases.push_back({0, 0, c, false, false});
    }
    cases.push_back({6, 1, 0, true, true});     // rear on a block, front in water
    cases.push_back({1, 14, 0, true, true});    // rear in water, front on a hazard
    cases.push_back({10, 14, 0, true, false});  // two crash colours: one crash
    cases.push_back({1, 1, 0, false, true});
    for (const Case& c : cases) {
        clearScreen();
        place(100, 100, 0);
        for (int x = 97; x <= 103; ++x) putPixel(x, 100, c.under);
        putPixel(96, 100, c.rear);
        putPixel(104, 100, c.front);
        carState.speed = 0.8;
        raceState.speedText.assign("160");
        raceState.raceEnd = 0;
        const int64_t before = headless.nowMs;
        checkTerrain();
        const std::string what = std::to_string(c.rear) + " behind, " + std::to_string(c.front) +
                                 " ahead, " + std::to_string(c.under) + " under";
        EXPECT_EQ(raceState.raceEnd, c.crash ? 'k' : 0) << what;
        EXPECT_EQ(headless.nowMs - before, c.crash ? 700 : 0) << what;
        EXPECT_EQ(carState.speed, c.water ? 0.01 : 0.8) << what;
        EXPECT_EQ(raceState.speedText.view(), c.water ? "2" : "160") << what;
    }
}

TEST_F(Contact, TheCrashEffect) {
    gameSettings = {40, 200};
    place(100, 100, 0);
    putPixel(96, 100, 6);   // rear on a block
    putPixel(104, 100, 1);  // front in water
    carState.speed = 0.8;
    raceState.speedText.assign("160");
    checkTerrain();
    ASSERT_EQ(headless.tones.size(), 1u);
    EXPECT_EQ(headless.tones[0].hz, 200);
    EXPECT_EQ(headless.tones[0].stopMs - headless.tones[0].startMs, 200);
    // The readout after the crash is drawn at magnification 2: "2" is 16 pixels high.
    EXPECT_EQ(readText(115, kDashboardY, 14, 1, 2), "2");
    EXPECT_EQ(readText(250, 240, 14, 12, 2), "Kaik on m\x84nt");
}

TEST_F(Contact, UpArrowInWaterKeepsTheSpeedBetween001And0012) {
    place(100, 100, 0);
    putPixel(104, 100, 1);
    hold({kScanUp});
    for (int i = 0; i < 50; ++i) {
        checkTerrain();
        EXPECT_EQ(carState.speed, 0.01);
        applyControls();
        EXPECT_NEAR(carState.speed, 0.012, 1e-12);
        EXPECT_EQ(raceState.speedKmh, 2);
    }
}

TEST_F(Contact, SkidMarkIsOneDarkGreyPixelBehind) {
    place(100, 100, 90);
    dropSkidMark();
    EXPECT_EQ(getPixel(100, 96), 8);
    EXPECT_EQ(count(8), 1);
}

TEST_F(Contact, RaceSetupPutsTheLastDrawnPlaceOnTheNewStart) {
    useCourse("oval");
    // Where the last race left the car: across the new track's walls.
    carState.prevScreenX = 320;
    carState.prevScreenY = 56;
    carState.prevDirX = 0;
    carState.prevDirY = 1;
    raceState.carFrame = 3;
    int wallsAtFirstRedraw = 0;
    race([&](int n) {
        if (n == 1) {
            wallsAtFirstRedraw = count(10, 300, 40, 340, 130);
            press(1);
        }
    });
    loadTrack("oval.trk");
    EXPECT_EQ(wallsAtFirstRedraw, count(10, 300, 40, 340, 130)) << "no black line through a wall";
}

}  // namespace
