#include "race/race_test_support.h"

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
    LapTime elapsed(TimeOfDay from, TimeOfDay to) {
        headless.startTime = from;
        headless.nowMs = 0;
        startClock();
        const auto ms = [](TimeOfDay t) {
            return ((t.hours * 60LL + t.minutes) * 60 + t.seconds) * 1000 + t.hundredths * 10;
        };
        int64_t d = ms(to) - ms(from);
        if (d < 0) d += 24LL * 3600 * 1000;
        headless.nowMs = d;
        return readElapsed();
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

TEST_F(LapClock, ElapsedTimes) {
    struct Case {
        TimeOfDay from, to;
        LapTime expected;
    };
    const Case cases[] = {
        {{10, 5, 30, 50}, {10, 6, 30, 20}, {0, 0, 59, 70}},
        {{10, 59, 30, 50}, {11, 0, 10, 20}, {0, 0, 39, 70}},
        {{9, 0, 0, 0}, {10, 2, 3, 4}, {1, 2, 3, 4}},
        {{23, 59, 50, 0}, {0, 0, 20, 50}, {0, 0, 30, 50}},  // across midnight
    };
    for (const Case& c : cases) {
        const LapTime t = elapsed(c.from, c.to);
        EXPECT_EQ(t.hours, c.expected.hours);
        EXPECT_EQ(t.minutes, c.expected.minutes);
        EXPECT_EQ(t.seconds, c.expected.seconds);
        EXPECT_EQ(t.hundredths, c.expected.hundredths);
    }
    EXPECT_GT(totalHundredths(elapsed({23, 59, 50, 0}, {0, 0, 20, 50})), 0);
}

TEST_F(LapClock, LapTimesAreDrawnWithoutHours) {
    struct Case {
        TimeOfDay from, to;
        const char* text;
    };
    const Case cases[] = {{{10, 5, 30, 50}, {10, 6, 30, 20}, "0:59:70"},
                          {{10, 59, 30, 50}, {11, 0, 10, 20}, "0:39:70"},
                          {{9, 0, 0, 0}, {10, 2, 3, 4}, "2:3:4"}};
    for (const Case& c : cases) {
        clearScreen();
        raceState.lap = 1;
        raceState.checkpointsPassed = 1;
        headless.startTime = c.from;
        headless.nowMs = 0;
        startClock();
        const auto ms = [](TimeOfDay t) {
            return ((t.hours * 60LL + t.minutes) * 60 + t.seconds) * 1000 + t.hundredths * 10;
        };
        headless.nowMs = ms(c.to) - ms(c.from);
        completeLap(1);
        // The reference: the same text drawn in red at (260, 465).
        std::vector<uint8_t> shown(&screen.pixels[465][0], &screen.pixels[473][0]);
        clearScreen();
        setColour(4);
        drawText(260, 465, c.text);
        std::vector<uint8_t> expected(&screen.pixels[465][0], &screen.pixels[473][0]);
        // Lap 2's number at 230 is drawn too; compare from x 250 on.
        for (int y = 0; y < 8; ++y)
            for (int x = 250; x < 640; ++x)
                EXPECT_EQ(shown[y * 640 + x], expected[y * 640 + x]) << c.text << " at " << x;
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
    bool soundingAtResults = true;
    headless.onKeyWait = [&] { soundingAtResults = headless.toneSounding(); };
    race([&](int n) {
        if (n == 1) {
            // Esc held in the frame in which lap 1 completes.
            raceState.checkpointsPassed = 1;
            press(1);
        }
    });
    EXPECT_EQ(raceState.lap, 2);
    EXPECT_FALSE(headless.toneSounding());
}

}  // namespace
