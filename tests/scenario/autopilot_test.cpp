#include "autopilot.h"

#include <cstdio>

#include "headless_game.h"
#include "input/keyboard.h"
#include "race/race.h"
#include "records/records.h"
#include "track/track.h"

namespace {

class AutopilotRace : public HeadlessGame {
  protected:
    void SetUp() override {
        HeadlessGame::SetUp();
        for (const auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(ZUZU_BINARY_DIR) / "game"))
            std::filesystem::copy_file(e.path(), e.path().filename());
    }
};

struct CourseResult {
    int frames[3] = {0, 0, 0};
    bool crashed = false;
    int laps = 0;
};

class EveryCourse : public AutopilotRace, public ::testing::WithParamInterface<int> {};

TEST_P(EveryCourse, ThreeCleanLapsAndTheRowInTheTable) {
    const int track = GetParam();
    const std::string stem(TrackCatalogue[track].stem);
    Autopilot pilot(Autopilot::loadLine(stem));
    for (int i = 1; i < track; ++i) headless.typeExtended(80);
    headless.keys.push_back(13);
    headless.keys.push_back('k');
    headless.typeText("Autopilot\r");
    headless.keys.push_back('q');
    headless.keys.push_back(27);
    int frame = 0, lapStartFrame = 0, lastLap = 1;
    CourseResult result;
    bool crashed = false;
    headless.onPause = [&](int ms) {
        if (!headless.keyboardHandler()) return;
        if (ms == 200) crashed = true;  // the crash beep
        if (ms != 3) return;
        ++frame;
        if (raceState.lap != lastLap) {
            result.frames[lastLap - 1] = frame - lapStartFrame;
            lapStartFrame = frame;
            lastLap = raceState.lap;
        }
        pilot.frame(headless);
        if (frame > 60000) headless.deliverKeyboardByte(1);  // give up
    };
    EXPECT_EQ(play(), 0);
    const LapTime* laps = raceState.lapTimes;
    EXPECT_FALSE(crashed) << stem << " crashed at " << carState.screenX << "," << carState.screenY
                          << " in lap " << raceState.lap << " after " << frame << " frames";
    for (int k = 0; k < 3; ++k) EXPECT_GT(totalHundredths(laps[k]), 0) << stem << " lap " << k + 1;
    EXPECT_EQ(raceState.checkpointsPassed, 3) << "every lap through the checkpoint box";
    result.frames[2] = frame - lapStartFrame;
    std::printf("| %d | %s | %d | %d | %d |\n", track,
                std::string(TrackCatalogue[track].title).c_str(), result.frames[0],
                result.frames[1], result.frames[2]);
    // The best lap went into the table in its place, with the name typed.
    std::memset(&scoreTable, 0, sizeof scoreTable);
    readScoreFile(stem + ".scr");
    EXPECT_EQ(scoreTable.rows[0].name.view(), "Autopilot") << stem;
    int32_t best = INT32_MAX;
    for (int k = 0; k < 3; ++k) best = std::min(best, totalHundredths(laps[k]));
    EXPECT_EQ(scoreTable.rows[0].time, best);
    EXPECT_EQ(scoreTable.rows[1].time, 30000);
}

INSTANTIATE_TEST_SUITE_P(Courses, EveryCourse, ::testing::Range(1, 13), [](const auto& info) {
    return std::string(TrackCatalogue[info.param].stem);
});

}  // namespace
