// SPDX-License-Identifier: GPL-3.0-or-later
#include <array>

#include "race/race_test_support.h"
#include "screen_text.h"

namespace {

class LapClock : public RaceTest {
  protected:
    void SetUp() override {
        RaceTest::SetUp();
        trackData.startLine = {100, 100, 100, 140};
        trackData.checkpointBox = {400, 300, 420, 340};
        raceState.lap = 1;
    }
    void at(int16_t x, int16_t y) {
        carState.screenX = x;
        carState.screenY = y;
    }
    // The clock started at `from`; the time of day is now `to`.
    void clockFromTo(TimeOfDay from, TimeOfDay to) {
        headless.startTime = from;
        headless.nowMs = 0;
        startClock();
        const auto ms = [](TimeOfDay t) {
            return ((t.hours * 60LL + t.minutes) * 60 + t.seconds) * 1000 + t.hundredths * 10;
        };
        int64_t d = ms(to) - ms(from);
        if (d < 0) d += 24LL * 3600 * 1000;
        headless.nowMs = d;
    }
};

TEST_F(LapClock, BoxEdgesAreGrownByFiveWithTheBorderOutside) {
    trackData.checkpointBox = {100, 100, 200, 150};
    struct Case {
        int16_t x, y;
        bool inside;
    };
    for (const Case c :
         {Case{95, 120, false}, Case{96, 120, true}, Case{204, 120, true}, Case{205, 120, false},
          Case{150, 95, false}, Case{150, 96, true}, Case{150, 154, true}, Case{150, 155, false}}) {
        at(c.x, c.y);
        EXPECT_EQ(inCheckpointBox(), c.inside) << c.x << "," << c.y;
    }
    trackData.checkpointBox = {200, 100, 191, 150};  // stored backwards: empty
    at(195, 120);
    EXPECT_FALSE(inCheckpointBox());
}

// A lap from one time of day to another: the time it is given, and the text
// the dashboard shows for it (red, at 260), without the hours.
TEST_F(LapClock, LapTimesAndTheirDashboardText) {
    struct Case {
        TimeOfDay from, to;
        LapTime expected;
        const char* text;
    };
    const Case cases[] = {
        {{10, 5, 30, 50}, {10, 6, 30, 20}, {0, 0, 59, 70}, "0:59:70"},
        {{10, 59, 30, 50}, {11, 0, 10, 20}, {0, 0, 39, 70}, "0:39:70"},
        {{9, 0, 0, 0}, {10, 2, 3, 4}, {1, 2, 3, 4}, "2:3:4"},
        {{10, 0, 0, 0}, {10, 1, 5, 7}, {0, 1, 5, 7}, "1:5:7"},
        {{10, 0, 0, 90}, {10, 1, 1, 40}, {0, 1, 0, 50}, "1:0:50"},     // no whole second over
        {{23, 59, 50, 0}, {0, 0, 20, 50}, {0, 0, 30, 50}, "0:30:50"},  // across midnight
    };
    for (const Case& c : cases) {
        clearScreen();
        raceState.lap = 1;
        raceState.checkpointsPassed = 1;
        at(100, 120);
        clockFromTo(c.from, c.to);
        checkLaps();
        const LapTime& t = raceState.lapTimes[0];
        EXPECT_EQ((std::array{t.hours, t.minutes, t.seconds, t.hundredths}),
                  (std::array{c.expected.hours, c.expected.minutes, c.expected.seconds,
                              c.expected.hundredths}))
            << c.text;
        EXPECT_GT(totalHundredths(t), 0) << c.text;
        EXPECT_EQ(readText(260, kDashboardY, 4, 10), c.text);
        EXPECT_EQ(readText(230, kDashboardY, 12, 2), "2") << "the next lap's number";
    }
}

TEST_F(LapClock, ALapNeedsTheCheckpointFirstAndCountsItOnce) {
    at(100, 120);
    checkLaps();
    EXPECT_EQ(raceState.lap, 1) << "at the start with no checkpoint yet";
    at(410, 320);
    checkLaps();
    checkLaps();
    EXPECT_EQ(raceState.checkpointsPassed, 1);
    at(300, 200);
    checkLaps();
    at(410, 320);
    checkLaps();
    EXPECT_EQ(raceState.checkpointsPassed, 1) << "entered twice, counted once";
    at(100, 120);
    checkLaps();
    EXPECT_EQ(raceState.lap, 2);
    EXPECT_EQ(raceState.checkpointsPassed, 1);
}

TEST_F(LapClock, OverlappingBoxesGiveALapInTheFrameTheBoxIsReached) {
    trackData.checkpointBox = {104, 100, 120, 140};
    at(102, 120);
    checkLaps();
    EXPECT_EQ(raceState.lap, 2);
    checkLaps();  // still inside: counts for lap 2 at once
    EXPECT_EQ(raceState.checkpointsPassed, 2);
    EXPECT_EQ(raceState.lap, 3) << "and lap 2 completes in that same frame";
}

TEST_F(LapClock, TheThirdLapEndsTheRace2050msAfterTheLine) {
    for (int16_t beep : {int16_t(200), int16_t(0)}) {
        gameSettings.beepHz = beep;
        headless.tones.clear();
        raceState.raceEnd = 0;
        raceState.lap = 3;
        raceState.checkpointsPassed = 3;
        at(100, 120);
        const int64_t before = headless.nowMs;
        checkLaps();
        EXPECT_EQ(headless.nowMs - before, 2050) << "the same pauses with and without sound";
        EXPECT_EQ(raceState.raceEnd, 'k');
        EXPECT_EQ(raceState.lap, 3);
        EXPECT_FALSE(headless.toneSounding());
        EXPECT_EQ(headless.tones.size(), beep ? 1u : 0u);
    }
}

TEST_F(LapClock, ALapBeepOfTheLastFrameStopsWhenTheRaceEnds) {
    useCourse("oval");
    race([&](int n) {
        if (n == 1) {
            // Esc held in the frame in which lap 1 completes.
            raceState.checkpointsPassed = 1;
            press(1);
        }
    });
    EXPECT_EQ(raceState.lap, 2);
    EXPECT_FALSE(headless.toneSounding());
    ASSERT_FALSE(headless.tones.empty());
    EXPECT_EQ(headless.tones.back().hz, 200) << "the lap's beep";
    EXPECT_LE(headless.tones.back().stopMs, headless.nowMs - 500)
        << "stopped before the end's pause";
}

}  // namespace
