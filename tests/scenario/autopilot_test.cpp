// SPDX-License-Identifier: GPL-3.0-or-later
#include "autopilot.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "frame_watch.h"
#include "headless_game.h"
#include "input/keyboard.h"
#include "race/race.h"
#include "records/records.h"
#include "screen_text.h"
#include "track/track.h"

namespace {

// What the autopilot does on each course, pinned: frames per lap and the top
// speed. The README's lap table is drawn from the same file.
struct Figures {
    int track = 0;
    std::string stem;
    int frames[3] = {0, 0, 0};
    int topSpeed = 0;
};

std::vector<Figures> expectedFigures() {
    std::ifstream in(std::string(ZUZU_SOURCE_DIR) + "/tests/scenario/lap_figures.txt");
    std::vector<Figures> all;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        Figures f;
        if (ls >> f.track >> f.stem >> f.frames[0] >> f.frames[1] >> f.frames[2] >> f.topSpeed)
            all.push_back(f);
    }
    return all;
}

std::string figuresLine(const Figures& f) {
    std::ostringstream s;
    s << f.track << ' ' << f.stem << ' ' << f.frames[0] << ' ' << f.frames[1] << ' ' << f.frames[2]
      << ' ' << f.topSpeed;
    return s.str();
}

// What the game's clock gives a lap of these frames: 3 ms a frame, and after the
// first lap the 50 ms beep of the lap before, which the clock counts to the next.
int lapMilliseconds(int frames, int lapIndex) {
    return 3 * frames + (lapIndex ? 50 : 0);
}

std::string timeText(const LapTime& t) {
    return std::to_string(t.minutes) + ":" + std::to_string(t.seconds) + ":" +
           std::to_string(t.hundredths);
}

std::string timeText(int32_t hundredths) {
    return std::to_string(hundredths / 6000 % 60) + ":" + std::to_string(hundredths / 100 % 60) +
           ":" + std::to_string(hundredths % 100);
}

class AutopilotRace : public HeadlessGame {
  protected:
    void SetUp() override {
        HeadlessGame::SetUp();
        for (const auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(ZUZU_BINARY_DIR) / "game"))
            std::filesystem::copy_file(e.path(), e.path().filename());
    }
};

class EveryCourse : public AutopilotRace, public ::testing::WithParamInterface<int> {};

// The whole game on one course, every figure the player sees checked where it
// shows: the dashboard in every frame, the placing, the results, the menu's table.
TEST_P(EveryCourse, ThreeCleanLapsAndEveryFigureOnTheScreens) {
    const int track = GetParam();
    const std::string stem(TrackCatalogue[track].stem);
    Autopilot pilot(Autopilot::loadLine(stem));
    FrameWatch watch;
    int lapFrame[3] = {0, 0, 0};  // the frame in which each lap completed
    int topSeen = 0;
    bool crashed = false, dashboardWrong = false;
    constexpr int kGiveUp = 60000;
    seen = [&] {
        std::ostringstream s;
        s << stem << ": frame " << watch.frame() << ", lap " << raceState.lap << ", car at "
          << carState.screenX << "," << carState.screenY;
        return s.str();
    };
    headless.onPause = [&](int ms) {
        if (!headless.keyboardHandler()) return;
        if (ms == 200) crashed = true;  // the crash beep
        // A lap's time is on the dashboard from the moment it is taken.
        const int16_t lapX[3] = {260, 360, 465};
        const uint8_t lapColour[3] = {4, 2, 14};
        for (int k = 0; k < 3; ++k) {
            const LapTime& t = raceState.lapTimes[k];
            if (totalHundredths(t) == 0) continue;
            if (lapFrame[k] == 0) lapFrame[k] = watch.frame();
            if (!dashboardWrong && readText(lapX[k], kDashboardY, lapColour[k], 8) != timeText(t)) {
                dashboardWrong = true;
                ADD_FAILURE() << "lap " << k + 1 << " shows "
                              << readText(lapX[k], kDashboardY, lapColour[k], 8) << ", timed "
                              << timeText(t);
            }
        }
        if (!watch.newFrame(headless)) return;
        const int kmh = static_cast<int>(std::lround(carState.speed * 200));
        topSeen = std::max(topSeen, kmh);
        // Blank until the first key changes the speed, in frame 1.
        const std::string speed = watch.frame() == 1 ? "" : std::to_string(kmh);
        const std::string lap = std::to_string(raceState.lap);
        if (!dashboardWrong && (readText(115, kDashboardY, 14, 4) != speed ||
                                readText(230, kDashboardY, 12, 2) != lap)) {
            dashboardWrong = true;
            ADD_FAILURE() << "frame " << watch.frame() << ": speed reads "
                          << readText(115, kDashboardY, 14, 4) << " for " << speed << ", lap reads "
                          << readText(230, kDashboardY, 12, 2) << " for " << lap;
        }
        pilot.frame(headless);
        if (watch.frame() > kGiveUp) headless.deliverKeyboardByte(1);
    };

    // The player's side: each prompt answered as it comes, each screen read.
    int step = 0;
    std::string placing, results[3], topSpeedShown, taunt, menuRow[3], highlighted;
    headless.onKeyWait = [&] {
        if (!headless.keys.empty()) return;
        switch (step++) {
            case 0:  // the menu
                for (int i = 1; i < track; ++i) headless.typeExtended(80);
                headless.keys.push_back(13);
                break;
            case 1:  // the sound question
                headless.keys.push_back('k');
                break;
            case 2:  // the placing
                placing = readText(240, 130, 14, 20);
                headless.typeText("Autopilot\r");
                break;
            case 3:  // the results
                for (int k = 0; k < 3; ++k)
                    results[k] = readText(370, 200 + 20 * k, std::array{4, 2, 14}[k], 10);
                topSpeedShown = readText(280, 260, 13, 6);
                taunt = readText(180, 150, 10, 40);
                headless.keys.push_back('q');
                break;
            case 4:  // the menu again, the new row on top of its table
                menuRow[0] = readText(280, 100, 15, 15);
                menuRow[1] = readText(420, 100, 15, 10);
                menuRow[2] = readText(500, 100, 15, 6);
                highlighted = readText(50, 70 + 20 * track, 15, 12, 2);
                headless.keys.push_back(27);
                break;
            default:
                ADD_FAILURE() << "a key was asked for after the menu's Esc";
                headless.keys.push_back(27);
        }
    };
    EXPECT_EQ(play(), 0);

    const LapTime* laps = raceState.lapTimes;
    ASSERT_FALSE(crashed) << seen();
    ASSERT_EQ(raceState.checkpointsPassed, 3) << "every lap through the checkpoint box";
    Figures got;
    got.track = track;
    got.stem = stem;
    for (int k = 0; k < 3; ++k) got.frames[k] = lapFrame[k] - (k ? lapFrame[k - 1] : 0);
    got.topSpeed = topSeen;
    std::printf("%s\n", figuresLine(got).c_str());

    // The motion: frames per lap and the top speed, as pinned.
    const std::vector<Figures> all = expectedFigures();
    ASSERT_EQ(all.size(), 12u) << "tests/scenario/lap_figures.txt";
    EXPECT_EQ(figuresLine(got), figuresLine(all[track - 1]))
        << "the autopilot drives differently; if that is meant, put this line in "
           "tests/scenario/lap_figures.txt and its row in the README";

    // The clock: each lap lasts its frames at 3 ms (and the 50 ms beep of the lap
    // before it), to the clock's hundredth.
    int32_t best = INT32_MAX;
    for (int k = 0; k < 3; ++k) {
        const int32_t h = totalHundredths(laps[k]);
        const int ms = lapMilliseconds(got.frames[k], k);
        EXPECT_LT(std::abs(h * 10 - ms), 10)
            << "lap " << k + 1 << ": " << h << " hundredths for " << got.frames[k] << " frames";
        best = std::min(best, h);
    }

    EXPECT_EQ(placing, "Saavutit sijan 1 !");
    for (int k = 0; k < 3; ++k) EXPECT_EQ(results[k], timeText(laps[k])) << "lap " << k + 1;
    EXPECT_EQ(topSpeedShown, std::to_string(topSeen));
    EXPECT_EQ(taunt, "") << "three laps driven";
    EXPECT_EQ(menuRow[0], "Autopilot");
    EXPECT_EQ(menuRow[1], timeText(best));
    EXPECT_EQ(menuRow[2], std::to_string(topSeen));
    EXPECT_EQ(highlighted, TrackCatalogue[track].title) << "the menu opens on the course raced";

    // The file keeps the row in its place, the fresh rows below it.
    std::memset(&scoreTable, 0, sizeof scoreTable);
    readScoreFile(stem + ".scr");
    EXPECT_EQ(scoreTable.rows[0].name.view(), "Autopilot");
    EXPECT_EQ(scoreTable.rows[0].time, best);
    EXPECT_EQ(scoreTable.rows[0].topSpeed, topSeen);
    EXPECT_EQ(scoreTable.rows[1].time, 30000);
    EXPECT_EQ(scoreTable.rows[19].name.view(), "Zuzu Pelimies");
}

INSTANTIATE_TEST_SUITE_P(Courses, EveryCourse, ::testing::Range(1, 13), [](const auto& info) {
    return std::string(TrackCatalogue[info.param].stem);
});

// The README's table of the autopilot's laps, as the pinned figures give it.
TEST(ReadmeLapTable, AgreesWithThePinnedFigures) {
    std::string expected;
    for (const Figures& f : expectedFigures()) {
        char row[160];
        std::snprintf(row, sizeof row, "| %d | %s |", f.track,
                      std::string(TrackCatalogue[f.track].title).c_str());
        expected += row;
        for (int k = 0; k < 3; ++k) {
            const int h = (lapMilliseconds(f.frames[k], k) + 5) / 10;  // to the hundredth
            std::snprintf(row, sizeof row, " %d (%d.%02d s) |", f.frames[k], h / 100, h % 100);
            expected += row;
        }
        expected += "\n";
    }
    std::ifstream in(std::string(ZUZU_SOURCE_DIR) + "/README.md");
    std::string line, table;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (line.rfind("| # | course |", 0) == 0) {
            inTable = true;
            std::getline(in, line);  // the rule under the heading
            continue;
        }
        if (inTable && line.rfind("| ", 0) != 0) break;
        if (inTable) table += line + "\n";
    }
    EXPECT_EQ(table, expected) << "README.md's lap table should read:\n" << expected;
}

}  // namespace
