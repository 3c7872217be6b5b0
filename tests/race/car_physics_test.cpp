// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>

#include "race/race_test_support.h"

namespace {

class CarPhysics : public RaceTest {
  protected:
    void SetUp() override {
        RaceTest::SetUp();
        trackData.startLine = {100, 100, 101, 140};
        resetCar();
    }
    // Frames of applyControls with the keys held until `done`; returns the count.
    int framesUntil(std::initializer_list<int> keys, const std::function<bool()>& done,
                    int limit = 5000) {
        hold(keys);
        int n = 0;
        while (!done() && n < limit) {
            applyControls();
            ++n;
        }
        return n;
    }
};

TEST_F(CarPhysics, ResetPutsTheCarOnTheMiddleOfTheStartLine) {
    EXPECT_EQ(carState.posX, 100.5);
    EXPECT_EQ(carState.posY, 120.0);
    EXPECT_EQ(carState.heading, 0);
    EXPECT_EQ(carState.dirX, 1.0);
    EXPECT_EQ(carState.dirY, 0.0);
    EXPECT_EQ(carState.speed, 0.0);
}

TEST_F(CarPhysics, FullThrottleIn500Or501FramesAndBrakingIn334) {
    const int up = framesUntil({kScanUp}, [] { return carState.speed >= 1.0; });
    EXPECT_TRUE(up == 500 || up == 501) << up;
    EXPECT_EQ(carState.speed, 1.0);
    const int down = framesUntil({kScanDown}, [] { return carState.speed <= 0.0; });
    EXPECT_EQ(down, 334);
    EXPECT_EQ(carState.speed, 0.0);
}

TEST_F(CarPhysics, KeysTogether) {
    carState.speed = 0.5;
    hold({kScanUp, kScanDown});
    applyControls();
    EXPECT_NEAR(carState.speed, 0.499, 1e-12);
    for (auto keys : {std::initializer_list<int>{kScanB, kScanUp}, {kScanB, kScanDown}}) {
        carState.speed = 0.3;
        hold(keys);
        applyControls();
        EXPECT_EQ(carState.speed, 1.0);
    }
    hold({kScanLeft, kScanRight});
    carState.heading = 100;
    applyControls();
    EXPECT_EQ(carState.heading, 100);
}

TEST_F(CarPhysics, BShows200AtOnceAndRaisesTopSpeed) {
    hold({kScanB});
    applyControls();
    EXPECT_EQ(raceState.speedKmh, 200);
    EXPECT_EQ(raceState.topSpeed, 200);
    EXPECT_EQ(raceState.speedText.view(), "200");
    EXPECT_GT(count(14, 115, 465, 140, 473), 0);
}

TEST_F(CarPhysics, HeadingWrapsAndTheDirectionIsCutTo15Degrees) {
    struct Case {
        int16_t from;
        int key;
        int16_t heading;
        int direction;
    };
    const Case cases[] = {
        {0, kScanLeft, 360, 0},      // -1 is cut to 0 for the direction
        {360, kScanRight, 0, 360},   // 361 is cut to 360
        {345, kScanLeft, 344, 330},  // one frame already gives 330
        {330, kScanRight, 331, 330}, {14, kScanRight, 15, 15}, {91, kScanLeft, 90, 90},
    };
    for (const Case& c : cases) {
        carState.heading = c.from;
        hold({c.key});
        applyControls();
        EXPECT_EQ(carState.heading, c.heading) << c.from;
        const double a = c.direction / 360.0 * 2 * M_PI;
        EXPECT_EQ(carState.dirX, std::cos(a)) << c.from;
        EXPECT_EQ(carState.dirY, std::sin(a)) << c.from;
    }
}

TEST_F(CarPhysics, TheZeroDirectionLasts16FramesEveryOther15) {
    carState.heading = 15;
    directionFromHeading();
    hold({kScanLeft});
    std::vector<int> runs;
    double last = carState.dirY;
    int run = 0;
    for (int i = 0; i < 60; ++i) {
        applyControls();
        if (carState.dirY == last) {
            ++run;
        } else {
            runs.push_back(run);
            run = 1;
            last = carState.dirY;
        }
    }
    // from 15: 14..0 then 360..346 (0 degrees), 345..331 (345 degrees), ...
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[1], 16);
    EXPECT_EQ(runs[2], 15);
    carState.heading = 330;
    directionFromHeading();
    const double at330 = carState.dirY;
    EXPECT_EQ(framesUntil({kScanRight}, [&] { return carState.dirY != at330; }), 15);
    EXPECT_EQ(carState.heading, 345);
}

TEST_F(CarPhysics, KmhRounding) {
    struct Case {
        int upFrames;
        double start;
        int16_t kmh;
    };
    for (const Case c : {Case{1, 0.0, 0}, Case{2, 0.0, 1}, Case{1, 0.0005, 1}}) {
        carState.speed = c.start;
        hold({kScanUp});
        for (int i = 0; i < c.upFrames; ++i) applyControls();
        EXPECT_EQ(raceState.speedKmh, c.kmh) << c.upFrames << " " << c.start;
    }
    enterWater();
    EXPECT_EQ(raceState.speedKmh, 2);
}

TEST_F(CarPhysics, TopSpeedIsRaisedOnlyByTheControls) {
    carState.speed = 0.5;
    hold({kScanDown});
    applyControls();
    EXPECT_EQ(raceState.topSpeed, 99);
    raceState.topSpeed = 0;
    enterWater();
    EXPECT_EQ(raceState.topSpeed, 0);
}

TEST_F(CarPhysics, UpAtFullSpeedDoesNotRedrawDownAtStandstillDoes) {
    carState.speed = 1.0;
    raceState.speedText.assign("x");
    hold({kScanUp});
    applyControls();
    EXPECT_EQ(raceState.speedText.view(), "x");
    carState.speed = 0;
    hold({kScanDown});
    applyControls();
    EXPECT_EQ(raceState.speedText.view(), "0");
    EXPECT_EQ(carState.speed, 0.0);
}

TEST_F(CarPhysics, VelocityFollowsItsTargetByOneStepAFrame) {
    carState.speed = 1.0;
    stepPhysics();
    EXPECT_DOUBLE_EQ(carState.velStep, 0.008 / 3);
    EXPECT_DOUBLE_EQ(carState.velX, 0.008 / 3);
    EXPECT_EQ(carState.velY, 0.0);
    // Below the target by less than a step: raised and lowered again.
    carState.speed = 0;
    carState.velX = -0.001;
    stepPhysics();
    EXPECT_DOUBLE_EQ(carState.velX, -0.001);
    // Above: comes down a step.
    carState.velY = 0.5;
    stepPhysics();
    EXPECT_DOUBLE_EQ(carState.velY, 0.5 - 0.004);
}

TEST_F(CarPhysics, Sliding) {
    struct Case {
        double vx, vy, tx, ty;
        bool sliding;
    };
    const double h = std::sqrt(0.5);
    for (const Case c :
         {Case{1, 0, 0, 1, false}, Case{1, 0, h, h, true}, Case{0, 0, 0.15, 0.05, false},
          Case{0, 0, 1, 0, true}, Case{0.5, 0, 0, 0.75, true}}) {
        carState.velX = c.vx;
        carState.velY = c.vy;
        carState.targetVelX = c.tx;
        carState.targetVelY = c.ty;
        EXPECT_EQ(isSliding(), c.sliding) << c.vx << c.vy << c.tx << c.ty;
    }
}

TEST_F(CarPhysics, TheScreenPointStaysInsideTheMargin) {
    struct Case {
        double x, y;
        int16_t sx, sy;
    };
    for (const Case c :
         {Case{-1000, 1e9, 5, 475}, Case{4.4, 4.5, 5, 5}, Case{635.5, 475.49, 635, 475},
          Case{100.5, 200.5, 101, 201}, Case{-0.5, 1e12, 5, 475}}) {
        carState.posX = c.x;
        carState.posY = c.y;
        carState.speed = 0;
        carState.velX = carState.velY = 0;
        stepPhysics();
        EXPECT_EQ(carState.screenX, c.sx) << c.x;
        EXPECT_EQ(carState.screenY, c.sy) << c.y;
        EXPECT_EQ(carState.posX, c.x) << "the position itself is not held";
    }
}

}  // namespace
