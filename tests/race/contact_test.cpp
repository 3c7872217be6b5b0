#include "race/race_test_support.h"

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
    };
    const Case cases[] = {
        {0, 97, 100, 103, 100, 96, 100, 104, 100},
        {45, 98, 98, 102, 102, 97, 97, 103, 103},
        {90, 100, 97, 100, 103, 100, 96, 100, 104},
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

TEST_F(Contact, CrashAndWaterFromOneReadInTheSameFrame) {
    gameSettings = {40, 200};
    place(100, 100, 0);
    putPixel(96, 100, 6);   // rear on a block
    putPixel(104, 100, 1);  // front in water
    carState.speed = 0.8;
    raceState.speedText.assign("160");
    const int64_t before = headless.nowMs;
    checkTerrain();
    EXPECT_EQ(raceState.raceEnd, 'k');
    EXPECT_EQ(carState.speed, 0.01);
    EXPECT_EQ(raceState.speedText.view(), "2");
    EXPECT_EQ(headless.nowMs - before, 200 + 50 * 10);
    ASSERT_EQ(headless.tones.size(), 1u);
    EXPECT_EQ(headless.tones[0].hz, 200);
    EXPECT_EQ(headless.tones[0].stopMs - headless.tones[0].startMs, 200);
    // The readout after the crash is drawn at magnification 2: "2" is 16 pixels high.
    EXPECT_GT(count(14, 115, 473, 131, 481), 0);
    // "Kaik on mänt" in yellow at magnification 2 from (250, 240).
    EXPECT_GT(count(14, 250, 240, 250 + 12 * 16, 256), 100);
}

TEST_F(Contact, TwoCrashSamplesCrashOnceTwoWaterSamplesSlowOnce) {
    place(100, 100, 0);
    putPixel(96, 100, 10);
    putPixel(104, 100, 14);
    const int64_t before = headless.nowMs;
    checkTerrain();
    EXPECT_EQ(headless.nowMs - before, 700) << "one crash effect";
    clearScreen();
    raceState.speedText.assign("");
    putPixel(96, 100, 1);
    putPixel(104, 100, 1);
    checkTerrain();
    EXPECT_EQ(raceState.speedText.view(), "2");
}

TEST_F(Contact, ACrashColourUnderTheCarLineButAtNoSamplePointDoesNothing) {
    place(100, 100, 0);
    for (int x = 97; x <= 103; ++x) putPixel(x, 100, 10);
    raceState.raceEnd = 0;
    checkTerrain();
    EXPECT_EQ(raceState.raceEnd, 0);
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
