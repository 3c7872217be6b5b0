// SPDX-License-Identifier: GPL-3.0-or-later
#include "race/race_test_support.h"

namespace {

class RaceLoop : public RaceTest {
  protected:
    void SetUp() override {
        RaceTest::SetUp();
        useCourse("oval");
    }
    // Frames at which an engine tone started, counted from 1.
    std::vector<int> engineTicks() const {
        std::vector<int> out;
        for (const auto& t : headless.tones)
            if (t.hz == 40) out.push_back(static_cast<int>((t.startMs - raceStartMs) / 3) + 1);
        return out;
    }
    int64_t raceStartMs = 0;
};

TEST_F(RaceLoop, EscEndsTheRaceOnTheFirstFrame) {
    race([&](int) { press(1); });
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(raceState.raceEnd, 'e');
    EXPECT_EQ(headless.keyboardHandler(), nullptr);
    // The results screen is up.
    EXPECT_GT(count(14, 100, 400, 540, 408), 0);
}

// What a frame asks of the machine, in order: its work (the engine's tone among
// it), one pause of 3 ms, then silence. Counted call by call, never timed.
TEST_F(RaceLoop, EveryFrameIsItsWorkA3msPauseAndSilence) {
    using E = HeadlessPlatform::Event;
    headless.recordEvents = true;
    race([&](int n) {
        if (n == 1) press(kScanB);  // full speed: the engine ticks in every later frame
        if (n == 30) press(1);
    });
    std::vector<E> expected{{E::TimeOfDay, 0}, {E::Pause, 3}, {E::ToneOff, 0}};
    for (int n = 2; n <= 30; ++n)
        expected.insert(expected.end(), {{E::ToneOn, 40}, {E::Pause, 3}, {E::ToneOff, 0}});
    expected.insert(expected.end(), {{E::ToneOff, 0}, {E::Pause, 500}});
    ASSERT_EQ(headless.events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(headless.events[i], expected[i])
            << "call " << i << ": " << int(headless.events[i].kind) << " "
            << headless.events[i].value;
}

TEST_F(RaceLoop, TheCarIsFirstDrawnInFrame4) {
    std::vector<int> white;
    race([&](int n) {
        white.push_back(count(15));
        if (n == 6) press(1);
    });
    ASSERT_EQ(white.size(), 6u);
    EXPECT_EQ(white[0], 0);
    EXPECT_EQ(white[2], 0);
    EXPECT_EQ(white[3], 7) << "a 7-pixel line at heading 0";
}

TEST_F(RaceLoop, EngineTicksEvery10thFrameAtStandstillAndEveryFrameAtFullSpeed) {
    race([&](int n) {
        if (n == 40) press(1);
    });
    EXPECT_EQ(engineTicks(), (std::vector<int>{10, 20, 30, 40}));
    for (const auto& t : headless.tones) EXPECT_EQ(t.stopMs - t.startMs, 3) << "one pause long";

    headless.tones.clear();
    raceStartMs = headless.nowMs;
    race([&](int n) {
        if (n == 1) press(kScanB);
        if (n == 2) release(kScanB);
        if (n == 12) press(1);
    });
    // B at the end of frame 1: from frame 2 on the accumulator passes 1 - 1 = 0 every frame.
    const std::vector<int> ticks = engineTicks();
    ASSERT_GE(ticks.size(), 11u);
    EXPECT_EQ(std::vector<int>(ticks.end() - 11, ticks.end()),
              (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(RaceLoop, AtHalfSpeedTheEngineTicksEvery5thFrame) {
    race([&](int n) {
        if (n == 1) carState.speed = 0.55;  // no key held: it stays
        if (n == 60) press(1);
    });
    const std::vector<int> ticks = engineTicks();
    ASSERT_GE(ticks.size(), 10u);
    for (size_t i = ticks.size() - 8; i < ticks.size(); ++i)
        EXPECT_EQ(ticks[i] - ticks[i - 1], 5) << "tick at frame " << ticks[i];
}

TEST_F(RaceLoop, HazardsMoveInEvery3rdFrameFromFrame3) {
    useCourse("montsa");
    std::vector<int> moved;
    int16_t last = 0;
    race([&](int n) {
        if (hazardStates[0].offset != last) moved.push_back(n);
        last = hazardStates[0].offset;
        if (n == 15) press(1);
    });
    ASSERT_GT(trackData.hazardCount, 0);
    EXPECT_EQ(moved, (std::vector<int>{3, 6, 9, 12, 15}));
}

// A car that slides leaves a dotted trail: a mark in about one frame in five.
TEST_F(RaceLoop, ASlidingCarLeavesADottedTrail) {
    int marks = 0, path = 0, startX = 0;
    race([&](int n) {
        if (n == 1) {
            press(kScanB);  // full speed at once, the velocity far behind it
            startX = carState.screenX;
        }
        if (n == 250) {
            EXPECT_TRUE(isSliding());
            marks = count(8);
            path = carState.screenX - startX;
            press(1);
        }
    });
    EXPECT_GT(path, 40);
    EXPECT_GT(marks, 0);
    EXPECT_LT(marks, path / 2) << "a line of marks, not dots, over " << path << " pixels";
}

TEST_F(RaceLoop, CountersCarryOverBetweenRaces) {
    race([&](int n) {
        if (n == 6) press(1);
    });
    EXPECT_EQ(raceState.carFrame, 2);
    EXPECT_EQ(raceState.hazardFrame, 0);
    const double accumulator = raceState.engineAccumulator;
    race([&](int) { press(1); });
    EXPECT_EQ(raceState.carFrame, 3);
    EXPECT_EQ(raceState.hazardFrame, 1);
    EXPECT_DOUBLE_EQ(raceState.engineAccumulator, accumulator + 0.10000000000002274);
}

TEST_F(RaceLoop, AStaleKeyNeverDrivesTheNextRace) {
    KeyStateTable[kScanUp].store(1);
    KeyStateTable[kScanEsc].store(1);
    race([&](int n) {
        if (n == 20) press(1);
    });
    EXPECT_EQ(frames, 20);
    EXPECT_EQ(carState.speed, 0.0);
}

TEST_F(RaceLoop, WithoutAHeldKeyTheCarCoasts) {
    race([&](int n) {
        if (n == 1) press(kScanB);
        if (n == 2) release(kScanB);
        if (n == 100) press(1);
    });
    EXPECT_EQ(carState.speed, 1.0);
    EXPECT_GT(carState.posX, 320.0);
    EXPECT_EQ(raceState.topSpeed, 200);
}

TEST_F(RaceLoop, SetupDrawsTheDashboardAndClearsTheCounters) {
    raceState.lapTimes[2] = {1, 2, 3, 4};
    raceState.topSpeed = 77;
    raceState.lap = 3;
    std::vector<int> labels;
    race([&](int n) {
        if (n == 1) {
            labels = {count(12, 160, 465, 216, 473), count(14, 10, 465, 114, 473),
                      count(12, 230, 465, 238, 473)};
            press(1);
        }
    });
    EXPECT_GT(labels[0], 0) << "Kierros";
    EXPECT_GT(labels[1], 0) << "Nopeus(KM/h):";
    EXPECT_GT(labels[2], 0) << "lap number 1";
    EXPECT_EQ(raceState.lap, 1);
    EXPECT_EQ(raceState.topSpeed, 0);
    EXPECT_EQ(totalHundredths(raceState.lapTimes[2]), 0);
    EXPECT_EQ(raceState.speedText.view(), "0");
}

// The SDL backend lets the race read its next frame's data while a pause spins;
// the same race with and without those reads must end the same, bit for bit.
TEST_F(RaceLoop, ReadingAheadInThePausesChangesNothing) {
    struct Outcome {
        int frames;
        std::vector<uint8_t> screen;
        double posX, posY, speed;
        int heading, nextRandom;
    };
    const auto run = [&](bool warm) {
        resetGameState();
        selectedTrack = 1;
        gameSettings = {40, 200};
        headless.nowMs = 0;
        headless.callWarmer = warm;
        race([&](int n) {
            if (n == 1) press(72);  // Up
            if (n == 100) release(72);
            if (n == 200) press(75);  // and Left for a while
            if (n == 260) release(75);
            if (n == 400) press(1);  // Esc
        });
        const uint8_t* pixels = &screen.pixels[0][0];
        return Outcome{frames,
                       {pixels, pixels + sizeof screen.pixels},
                       carState.posX,
                       carState.posY,
                       carState.speed,
                       carState.heading,
                       randomInt(1 << 30)};
    };
    const Outcome cold = run(false), warm = run(true);
    EXPECT_GT(cold.frames, 260);  // Esc, or a crash first: either way the same
    EXPECT_GT(cold.speed, 0);     // the car moved: the reads had something to see
    EXPECT_EQ(warm.frames, cold.frames);
    EXPECT_TRUE(warm.screen == cold.screen);
    EXPECT_EQ(warm.posX, cold.posX);
    EXPECT_EQ(warm.posY, cold.posY);
    EXPECT_EQ(warm.speed, cold.speed);
    EXPECT_EQ(warm.heading, cold.heading);
    EXPECT_EQ(warm.nextRandom, cold.nextRandom);
}

}  // namespace
