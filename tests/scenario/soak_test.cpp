// SPDX-License-Identifier: GPL-3.0-or-later
#include <malloc.h>

#include <cstdio>
#include <functional>
#include <random>

#include "autopilot.h"
#include "frame_watch.h"
#include "headless_game.h"
#include "input/keyboard.h"
#include "race/race.h"
#include "records/records.h"
#include "track/track.h"

namespace {

// A whole session driven by a script that answers each prompt as it comes: the
// menu, the sound question, the race, the name and the results.
class Session : public HeadlessGame {
  protected:
    enum class Mode { Autopilot, Crash, Esc, AutopilotThenEsc };
    enum class Phase { Menu, Sound, Race, AfterRace };

    void SetUp() override {
        HeadlessGame::SetUp();
        for (const auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(ZUZU_BINARY_DIR) / "game"))
            std::filesystem::copy_file(e.path(), e.path().filename());
        for (int t = 1; t <= kTrackCount; ++t)
            lines.push_back(Autopilot::loadLine(std::string(TrackCatalogue[t].stem)));
    }

    // Plays `races` races; `choose` picks each race's track and how it is driven.
    void session(int races, const std::function<std::pair<int, Mode>(int)>& choose) {
        std::mt19937 rnd(1234);
        int raceNo = 0, frame = 0, escAt = 0;
        int16_t track = 1;
        Mode mode = Mode::Esc;
        Phase phase = Phase::Menu;
        std::unique_ptr<Autopilot> pilot;
        FrameWatch watch;
        // Twice what the races take (some 4,000 calls each), whatever the game
        // under test does.
        headless.limits.calls = races * 8'000 + 100'000;
        seen = [&] {
            return "race " + std::to_string(raceNo + 1) + ", frame " + std::to_string(frame) +
                   ", lap " + std::to_string(raceState.lap);
        };
        headless.onKeyWait = [&] {
            if (!headless.keys.empty()) return;
            switch (phase) {
                case Phase::Menu: {
                    if (raceNo >= races) {
                        headless.keys.push_back(27);
                        return;
                    }
                    std::tie(track, mode) = choose(raceNo);
                    for (int i = selectedTrack; i < track; ++i) headless.typeExtended(80);
                    for (int i = selectedTrack; i > track; --i) headless.typeExtended(72);
                    headless.keys.push_back(13);
                    phase = Phase::Sound;
                    return;
                }
                case Phase::Sound:
                    if (rnd() % 10 == 0) {
                        headless.keys.push_back('K');  // not an answer: back to the menu
                        phase = Phase::Menu;
                        return;
                    }
                    headless.keys.push_back(rnd() % 2 ? 'k' : 'e');
                    phase = Phase::Race;
                    return;
                case Phase::Race:
                    if (headless.keyboardHandler()) {
                        ADD_FAILURE() << "a key was asked for during a race";
                        headless.keys.push_back(13);
                        return;
                    }
                    // The race has ended; the keys the driver held stay held.
                    pilot.reset();
                    ++raceNo;
                    frame = 0;
                    headless.tones.clear();
                    if (onRaceEnd) onRaceEnd(raceNo);
                    [[fallthrough]];
                case Phase::AfterRace: {
                    // Junk with neither q nor c, a name in case the lap placed, then the choice.
                    for (int i = rnd() % 4; i > 0; --i)
                        headless.keys.push_back("xyz \x84\t"[rnd() % 6]);
                    headless.typeText("ZUZU\r");
                    const bool again = raceNo < races && rnd() % 3 == 0;
                    if (again) std::tie(std::ignore, mode) = choose(raceNo);
                    headless.keys.push_back(again ? 'c' : 'q');
                    phase = again ? Phase::Race : Phase::Menu;
                    return;
                }
            }
        };
        headless.onPause = [&](int ms) {
            if (!headless.keyboardHandler()) {
                // Keys pressed and let go between races reach nobody.
                if (ms == 3) headless.deliverKeyboardByte(static_cast<uint8_t>(rnd()));
                return;
            }
            if (!watch.newFrame(headless)) return;
            frame = watch.frame();
            if (frame == 1) {
                // The first frame of a race: no key may be held yet.
                EXPECT_FALSE(anyKeyHeld()) << "race " << raceNo + 1;
                phase = Phase::Race;
                escAt = 1 + static_cast<int>(rnd() % 3000);
                if (mode == Mode::Autopilot || mode == Mode::AutopilotThenEsc)
                    pilot = std::make_unique<Autopilot>(lines[selectedTrack - 1]);
            }
            switch (mode) {
                case Mode::Autopilot:
                    pilot->frame(headless);
                    break;
                case Mode::AutopilotThenEsc:
                    pilot->frame(headless);
                    if (frame == escAt) headless.deliverKeyboardByte(1);
                    break;
                case Mode::Crash:
                    if (frame == 1) headless.deliverKeyboardByte(48);  // B: full speed into a wall
                    if (frame == 20000) headless.deliverKeyboardByte(1);
                    break;
                case Mode::Esc:
                    if (frame == escAt) headless.deliverKeyboardByte(1);
                    break;
            }
            if (frame == escAt)  // some keys held on into the results
                for (int i = rnd() % 3; i > 0; --i)
                    headless.deliverKeyboardByte(std::array<uint8_t, 4>{72, 75, 77, 48}[rnd() % 4]);
            if (frame > 40000) headless.deliverKeyboardByte(1);
        };
        EXPECT_EQ(play(), 0);
        EXPECT_EQ(raceNo, races);
        frame = 0;
    }

    std::vector<std::vector<Autopilot::Point>> lines;
    std::function<void(int)> onRaceEnd;
};

TEST_F(Session, AThousandRacesOverTwelveCourses) {
    std::mt19937 pick(99);
    size_t heapAt10 = 0, heapAt1000 = 0;
    onRaceEnd = [&](int n) {
        if (n == 10) heapAt10 = mallinfo2().uordblks;
        if (n == 1000) heapAt1000 = mallinfo2().uordblks;
    };
    session(1000, [&](int) {
        const int track = 1 + static_cast<int>(pick() % 12);
        const unsigned r = pick() % 100;
        const Mode mode = r < 12   ? Mode::Autopilot
                          : r < 30 ? Mode::Crash
                          : r < 40 ? Mode::AutopilotThenEsc
                                   : Mode::Esc;
        return std::pair{track, mode};
    });
    int placed = 0;
    for (int t = 1; t <= kTrackCount; ++t) {
        const std::vector<uint8_t> bytes = readFile(scoreFileName(t));
        ASSERT_EQ(bytes.size(), 440u) << scoreFileName(t);
        std::memset(&scoreTable, 0, sizeof scoreTable);
        readScoreFile(scoreFileName(t));
        for (int k = 1; k < kScoreRows; ++k)
            EXPECT_LE(scoreTable.rows[k - 1].time, scoreTable.rows[k].time)
                << scoreFileName(t) << " row " << k;
        for (const ScoreEntry& e : scoreTable.rows) placed += e.name.view() == "ZUZU";
    }
    EXPECT_GT(placed, 20) << "the autopilot's laps placed";
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(heapAt1000 > heapAt10 ? heapAt1000 - heapAt10 : 0, 1u << 20)
        << "memory grows with races";
#endif
}

uint64_t screenHash() {
    uint64_t h = 1469598103934665603ULL;
    for (auto& row : screen.pixels)
        for (uint8_t p : row) h = (h ^ p) * 1099511628211ULL;
    return h;
}

TEST_F(Session, TheSameScriptGivesTheSameScreensAndFiles) {
    struct Run {
        std::vector<uint64_t> hashes;
        std::vector<std::vector<uint8_t>> files;
    };
    auto once = [&] {
        Run run;
        onRaceEnd = [&](int) { run.hashes.push_back(screenHash()); };
        session(6, [](int n) {
            const Mode modes[] = {Mode::Autopilot,        Mode::Crash,     Mode::Esc,
                                  Mode::AutopilotThenEsc, Mode::Autopilot, Mode::Crash};
            return std::pair{1 + (n * 5) % 12, modes[n]};
        });
        for (int t = 1; t <= kTrackCount; ++t) run.files.push_back(readFile(scoreFileName(t)));
        return run;
    };
    const Run a = once();
    // A fresh start: state, files and virtual time.
    TearDown();
    headless = HeadlessPlatform{};
    SetUp();
    const Run b = once();
    ASSERT_EQ(a.hashes.size(), 6u);
    EXPECT_EQ(a.hashes, b.hashes);
    EXPECT_EQ(a.files, b.files);
}

}  // namespace
