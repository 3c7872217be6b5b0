// SPDX-License-Identifier: GPL-3.0-or-later
// Replays of whole games: every autopilot race comes out the same when run again,
// the game keeps the right races, and a replay refuses a course that changed.
#include "replay/replay.h"

#include <gif_lib.h>

#include <cstdlib>
#include <cstring>
#include <tuple>

#include "autopilot.h"
#include "common/texts.h"
#include "headless_game.h"
#include "permission_obstacle.h"
#include "platform/present.h"
#include "race/race.h"
#include "records/records.h"
#include "replay_gif.h"
#include "replay_run.h"
#include "track/track.h"

namespace {

namespace fs = std::filesystem;

class ReplayGame : public HeadlessGame {
  protected:
    void SetUp() override {
        HeadlessGame::SetUp();
        for (const auto& e : fs::directory_iterator(fs::path(ZUZU_BINARY_DIR) / "game"))
            fs::copy_file(e.path(), e.path().filename());
        // The tool looks for courses in the player's data folder too: never in
        // that of whoever runs the tests.
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        HeadlessGame::TearDown();
    }

    enum class Drive { Autopilot, Person, Esc, Crash, Stand };
    // How long a Stand race stands on the start line before its Esc: half an hour.
    static constexpr uint32_t kStandFrames = 600000;

    // Plays one session on `track` through a recorder: one race per entry of
    // `races`, each driven as it says, then back to the menu and out. The
    // autopilot's race takes place 1 of a fresh table and types a name.
    // With `present`, a stand-in for the window: called at every frame's pause
    // with the keeper and the recorder, as the window presents a copy there.
    using Present = std::function<void(ReplayKeeper&, ReplayRecorder&)>;
    // `tracks`, when given, names the course of each race: a race on another
    // course than the one before goes back to the menu and picks it.
    void playRecorded(int track, const std::vector<Drive>& races, bool recorder = true,
                      bool ghost = false, const Present& present = {},
                      const std::vector<int>& tracks = {}) {
        ReplayKeeper keeper;
        keeper.setGhost(ghost);
        ReplayRecorder rec(headless, keeper);
        const auto trackOf = [&](int race) { return tracks.empty() ? track : tracks[race]; };
        track = trackOf(0);
        for (int i = 1; i < track; ++i) headless.typeExtended(80);
        headless.keys.push_back(13);
        headless.keys.push_back(sound_ ? 'k' : 'e');
        int raceNo = -1, frame = 0;
        std::unique_ptr<Autopilot> pilot;
        bool wasRacing = false;
        headless.onPause = [&](int ms) {
            const bool racing = headless.keyboardHandler() != nullptr;
            if (racing && !wasRacing) {
                ++raceNo;
                frame = 0;
                std::vector<Autopilot::Point> line =
                    Autopilot::loadLine(std::string(TrackCatalogue[trackOf(raceNo)].stem));
                pilot = std::make_unique<Autopilot>(races[raceNo] == Drive::Person
                                                        ? Autopilot::personPaced(std::move(line))
                                                        : Autopilot(std::move(line)));
            }
            wasRacing = racing;
            if (!racing || ms != 3) return;
            ++frame;
            if (present) present(keeper, rec);
            if (races[raceNo] == Drive::Crash) {
                if (frame == 1) headless.deliverKeyboardByte(kScanB);  // full speed, straight on
                return;
            }
            if (races[raceNo] == Drive::Esc) {
                if (frame == 30) headless.deliverKeyboardByte(1);
                return;
            }
            if (races[raceNo] == Drive::Stand) {
                if (frame == int(kStandFrames)) headless.deliverKeyboardByte(1);
                return;
            }
            pilot->frame(headless);
            if (frame > 60000) headless.deliverKeyboardByte(1);
        };
        // After each race a name (read only when the lap placed; otherwise the
        // results wait passes over it), then "c", or "q" and Esc after the last.
        headless.onKeyWait = [&] {
            wasRacing = false;
            if (!headless.keys.empty() || raceNo < 0 || answered_ > raceNo) return;
            answered_ = raceNo + 1;
            headless.typeText("Pilot\r");
            if (raceNo + 1 < int(races.size()) && trackOf(raceNo + 1) != trackOf(raceNo)) {
                headless.keys.push_back('q');
                for (int t = trackOf(raceNo); t != trackOf(raceNo + 1);
                     t += t < trackOf(raceNo + 1) ? 1 : -1)
                    headless.typeExtended(t < trackOf(raceNo + 1) ? 80 : 72);
                headless.keys.push_back(13);
                headless.keys.push_back(sound_ ? 'k' : 'e');
            } else if (raceNo + 1 < int(races.size())) {
                headless.keys.push_back('c');
            } else {
                headless.keys.push_back('q');
                headless.keys.push_back(27);
            }
        };
        if (recorder) setPlatform(&rec);
        EXPECT_EQ(play(), 0);
        setPlatform(&headless);
    }

    Replay load(const std::string& name) {
        Replay r;
        std::string error;
        EXPECT_TRUE(loadReplayFile(name, r, error)) << error;
        return r;
    }

    std::vector<std::string> check(const Replay& r) {
        std::string error;
        const std::string dir = findReplayTrack(r, "./x.rpl", error);
        EXPECT_FALSE(dir.empty()) << error;
        HeadlessPlatform again;
        return runReplay(r, dir, again);
    }

    int answered_ = 0;
    bool sound_ = true;  // the sound question's answer
};

std::string readText(const std::string& name) {
    std::ifstream in(name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += x + "; ";
    return s;
}

class RecordedCourse : public ReplayGame, public ::testing::WithParamInterface<int> {};

// The regression test that every recorded race becomes: run again, the same.
TEST_P(RecordedCourse, TheAutopilotsRacePassesTheCheck) {
    const int track = GetParam();
    playRecorded(track, {Drive::Autopilot});
    const LapTime* laps = raceState.lapTimes;
    ASSERT_GT(totalHundredths(laps[2]), 0) << "three laps driven";
    const Replay r = load(replayFileName(track));
    EXPECT_EQ(readFile(replayFileName(track)), readFile(std::string(kLastReplayName)));
    EXPECT_EQ(r.track, track);
    EXPECT_EQ(r.topSpeed, raceState.topSpeed);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.lapTimes[k][2], laps[k].seconds);
    EXPECT_EQ(r.points.size(), r.frames);
    EXPECT_EQ(r.clock.size(), 7u) << "the start, and two for each lap";
    const std::vector<std::string> d = check(r);
    EXPECT_TRUE(d.empty()) << joined(d);
    // And so says the tool.
    const std::string tool = std::string(ZUZU_BINARY_DIR) + "/tools/zuzu-replay check " +
                             replayFileName(track) + " >out.txt 2>&1";
    EXPECT_EQ(std::system(tool.c_str()), 0) << readText("out.txt");
    // For `make gifs`.
    if (const char* out = std::getenv("ZUZU_REPLAY_OUT"))
        fs::copy_file(replayFileName(track), fs::path(out) / replayFileName(track),
                      fs::copy_options::overwrite_existing);
}

// The race in a link, and back: the file the game wrote, byte for byte, once
// running it again has given back the car's points.
TEST_P(RecordedCourse, TheRaceTravelsInALinkAndComesBackWhole) {
    const int track = GetParam();
    playRecorded(track, {Drive::Autopilot});
    const std::string tool = std::string(ZUZU_BINARY_DIR) + "/tools/zuzu-replay ";
    ASSERT_EQ(
        std::system((tool + "link last.rpl --base https://example.org/ >link.txt 2>&1").c_str()), 0)
        << readText("link.txt");
    std::string link = readText("link.txt");
    ASSERT_EQ(link.rfind("https://example.org/play/#r=", 0), 0u) << link;
    link.pop_back();  // the line's end
    ASSERT_EQ(link.find_first_of(" \n'\"&?"), std::string::npos) << "one word in a shell";
    EXPECT_EQ(std::system((tool + "from-link '" + link + "' back.rpl >out.txt 2>&1").c_str()), 0)
        << readText("out.txt");
    EXPECT_EQ(readFile("back.rpl"), readFile("last.rpl"));
    // A link whose race does not come out as it says is refused, and nothing written.
    Replay r = load("last.rpl");
    r.lapTimes[0][3] ^= 1;
    const std::string wrong = encodeReplayLink(r);
    EXPECT_EQ(
        WEXITSTATUS(std::system((tool + "from-link " + wrong + " wrong.rpl 2>err.txt").c_str())),
        1);
    EXPECT_NE(readText("err.txt").find("lap 1 took another time"), std::string::npos)
        << readText("err.txt");
    EXPECT_FALSE(fs::exists("wrong.rpl"));
}

// The dashboard's labels are on the last screen: a race driven in English is
// run again in English, from its file and from its link, whatever the language
// of whoever checks it.
// Longer than a test's headless twin lets a game run: the tool runs it to its
// end all the same, to check it and to give it back from its link.
TEST_F(ReplayGame, AHalfHourOnTheStartLineIsCheckedToItsEnd) {
    headless.limits = {int64_t(1) << 40, size_t(1) << 30};
    playRecorded(1, {Drive::Stand});
    const std::string last(kLastReplayName);
    ASSERT_EQ(load(last).frames, kStandFrames);
    const std::string tool = std::string(ZUZU_BINARY_DIR) + "/tools/zuzu-replay ";
    ASSERT_EQ(std::system((tool + "check " + last + " >out.txt 2>&1").c_str()), 0)
        << readText("out.txt");
    EXPECT_NE(readText("out.txt").find("the same race, 600000 frames"), std::string::npos);
    ASSERT_EQ(std::system((tool + "link " + last + " >link.txt").c_str()), 0);
    ASSERT_EQ(std::system((tool + "from-link \"$(cat link.txt)\" back.rpl >out.txt 2>&1").c_str()),
              0)
        << readText("out.txt");
    EXPECT_EQ(readFile("back.rpl"), readFile(last));
}

TEST_F(ReplayGame, ARaceInEnglishIsCheckedInEnglish) {
    gameLanguage = Language::English;
    playRecorded(1, {Drive::Autopilot});
    Replay r = load("last.rpl");
    EXPECT_EQ(r.start.language, 1);
    gameLanguage = Language::Finnish;
    std::vector<std::string> d = check(r);
    EXPECT_TRUE(d.empty()) << joined(d);
    const std::string tool = std::string(ZUZU_BINARY_DIR) + "/tools/zuzu-replay ";
    ASSERT_EQ(std::system((tool + "link last.rpl >link.txt 2>&1").c_str()), 0)
        << readText("link.txt");
    std::string link = readText("link.txt");
    link.pop_back();
    EXPECT_EQ(std::system((tool + "from-link '" + link + "' back.rpl >out.txt 2>&1").c_str()), 0)
        << readText("out.txt");
    EXPECT_EQ(readFile("back.rpl"), readFile("last.rpl"));
    // Told it was Finnish, the same race ends on another screen.
    r.start.language = 0;
    d = check(r);
    EXPECT_FALSE(d.empty());
}

// A person's three laps of OVAL-1, at a person's pace with the keyboard's own
// repeats, fit in a link of under 2,000 characters: what every chat program and
// browser carries.
TEST_F(ReplayGame, APersonsThreeLapsOfOvalFitInALinkEveryChatCarries) {
    playRecorded(1, {Drive::Person});
    const Replay r = load("last.rpl");
    ASSERT_GT(replayBestLap(r), 0) << "three laps driven";
    const std::vector<std::string> d = check(r);
    EXPECT_TRUE(d.empty()) << joined(d);
    const std::string link = encodeReplayLink(r);
    std::printf("a person's three laps of OVAL-1: %zu keyboard bytes, %zu characters, lap %d\n",
                r.keys.size(), link.size(), replayBestLap(r));
    EXPECT_LT(link.size(), 2000u);
}

// The README's link of OVAL-1 is a race of the courses as they are.
TEST_F(ReplayGame, TheReadmesLinkPlays) {
    std::ifstream in(std::string(ZUZU_SOURCE_DIR) + "/README.md");
    std::string line, link;
    while (std::getline(in, line))
        if (line.find("    http://127.0.0.1:8000/#r=") == 0) link = line;
    ASSERT_FALSE(link.empty()) << "no link in the README";
    Replay r;
    std::string error;
    EXPECT_TRUE(replayFromLink(link, "./x.rpl", r, error)) << error;
    EXPECT_EQ(r.track, 1);
    EXPECT_GT(replayBestLap(r), 0);
}

INSTANTIATE_TEST_SUITE_P(Courses, RecordedCourse, ::testing::Range(1, 13), [](const auto& info) {
    return std::string(TrackCatalogue[info.param].stem);
});

// Recording changes nothing the player could see or the original would write.
TEST_F(ReplayGame, TheRecorderLeavesScreensAndFilesAsTheyWere) {
    playRecorded(3, {Drive::Autopilot, Drive::Esc}, false);
    const std::vector<uint8_t> plainScreen(&screen.pixels[0][0],
                                           &screen.pixels[0][0] + sizeof screen.pixels);
    const std::vector<uint8_t> plainScores = readFile("star.scr");
    const int64_t plainMs = headless.nowMs;
    const auto plainTones = headless.tones.size();
    fs::copy_file(fs::path(ZUZU_BINARY_DIR) / "game/star.scr", "star.scr",
                  fs::copy_options::overwrite_existing);
    resetGameState();
    headless = HeadlessPlatform{};
    answered_ = 0;
    setPlatform(&headless);
    playRecorded(3, {Drive::Autopilot, Drive::Esc}, true);
    EXPECT_EQ(
        std::vector<uint8_t>(&screen.pixels[0][0], &screen.pixels[0][0] + sizeof screen.pixels),
        plainScreen);
    EXPECT_EQ(readFile("star.scr"), plainScores);
    EXPECT_EQ(headless.nowMs, plainMs);
    EXPECT_EQ(headless.tones.size(), plainTones);
}

TEST_F(ReplayGame, TheBestLapsRaceIsKeptAndTheLastRaceBesideIt) {
    playRecorded(1, {Drive::Autopilot, Drive::Esc});
    const Replay best = load("oval.rpl");
    const Replay last = load("last.rpl");
    EXPECT_GT(replayBestLap(best), 0);
    EXPECT_EQ(replayBestLap(last), 0) << "the second race gave up at once";
    EXPECT_EQ(last.frames, 30u);
    EXPECT_TRUE(check(last).empty());
    // The first row holds the best race's lap.
    std::memset(&scoreTable, 0, sizeof scoreTable);
    readScoreFile("oval.scr");
    EXPECT_EQ(scoreTable.rows[0].time, replayBestLap(best));
}

TEST_F(ReplayGame, ALapThatTakesNoFirstPlaceKeepsNoBestReplay) {
    // A table whose first row no autopilot lap can beat.
    std::memset(&scoreTable, 0, sizeof scoreTable);
    fillFreshScoreTable();
    scoreTable.rows[0].time = 100;
    ASSERT_TRUE(writeScoreFile("oval.scr"));
    playRecorded(1, {Drive::Autopilot});
    EXPECT_FALSE(fs::exists("oval.rpl"));
    EXPECT_GT(replayBestLap(load("last.rpl")), 0);
}

TEST_F(ReplayGame, AReplayTheGameCouldNotWriteIsNeverReplaced) {
    writeFile("oval.rpl", {1, 2, 3});
    fs::permissions("oval.rpl", fs::perms::owner_read);
    const int result = inChildObeyingFileModes([&] {
        playRecorded(1, {Drive::Autopilot});
        return fs::exists("last.rpl") ? 0 : 1;
    });
    ASSERT_NE(result, 125) << "cannot give up root's overrides";
    EXPECT_EQ(result, 0) << "the race was kept as the last one";
    EXPECT_EQ(readFile("oval.rpl"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(ReplayGame, AChangedCourseIsRefused) {
    playRecorded(2, {Drive::Esc});
    Replay r = load("last.rpl");
    std::vector<uint8_t> trk = readFile("offroad.trk");
    trk[10] ^= 1;
    writeFile("offroad.trk", trk);
    std::string error;
    EXPECT_EQ(findReplayTrack(r, "last.rpl", error), "");
    EXPECT_NE(error.find("offroad.trk has changed"), std::string::npos) << error;
    // The tool says so and fails.
    const std::string cmd =
        std::string(ZUZU_BINARY_DIR) + "/tools/zuzu-replay check last.rpl 2>err.txt";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 2);
    EXPECT_NE(readText("err.txt").find("has changed"), std::string::npos) << readText("err.txt");
    fs::remove("offroad.trk");
    EXPECT_EQ(findReplayTrack(r, "last.rpl", error), "");
    EXPECT_NE(error.find("cannot find offroad.trk"), std::string::npos) << error;
}

// The check is no formality: a race fed other inputs comes out otherwise.
TEST_F(ReplayGame, TheCheckFindsARaceThatWentOtherwise) {
    playRecorded(1, {Drive::Autopilot});
    const Replay r = load("last.rpl");
    ASSERT_TRUE(check(r).empty());
    struct Case {
        const char* what;
        std::function<void(Replay&)> change;
        const char* expected;
    };
    const Case cases[] = {
        {"a key byte lost", [](Replay& x) { x.keys.erase(x.keys.begin() + 5); }, "point differs"},
        {"a key a frame late", [](Replay& x) { ++x.keys[3].frame; }, "point differs"},
        {"a point moved", [](Replay& x) { ++x.points[100].x; }, "first in frame 101"},
        {"a lap time", [](Replay& x) { ++x.lapTimes[1][3]; }, "lap 2"},
        {"a clock reading", [](Replay& x) { x.clock.pop_back(); }, "read the clock"},
        {"fewer frames",
         [](Replay& x) {
             x.points.resize(x.points.size() - 1);
             x.frames = static_cast<uint32_t>(x.points.size());
         },
         "frames"},
    };
    for (const Case& c : cases) {
        Replay x = r;
        c.change(x);
        const std::vector<std::string> d = check(x);
        EXPECT_FALSE(d.empty()) << c.what;
        EXPECT_NE(joined(d).find(c.expected), std::string::npos) << c.what << ": " << joined(d);
    }
}

// The random numbers draw only on the screen (skid marks, the crash's scribble):
// the screen's checksum is what tells of them.
TEST_F(ReplayGame, TheCheckFindsAnotherRandomStartOnTheScreen) {
    playRecorded(1, {Drive::Crash});
    Replay r = load("last.rpl");
    ASSERT_EQ(replayBestLap(r), 0);
    ASSERT_TRUE(check(r).empty());
    r.start.random ^= 1;
    EXPECT_EQ(joined(check(r)), "the screen after the last frame is not the recorded one; ");
}

// The ghost is drawn only over the picture presented, never into the screen the
// race reads its terrain from: racing beside it changes nothing.
TEST_F(ReplayGame, TheGhostNeverChangesAPixelThatTheRaceReads) {
    playRecorded(7, {Drive::Autopilot});
    ASSERT_TRUE(fs::exists("montsa.rpl"));
    const std::vector<uint8_t> scores = readFile("montsa.scr");
    struct Run {
        std::vector<uint32_t> screens;  // the screen's checksum at every frame
        int withGhost = 0;              // frames whose presented copy showed it
        std::vector<uint8_t> replay;
    };
    std::vector<uint8_t> copy;
    auto race = [&](bool ghost) {
        Run run;
        writeFile("montsa.scr", scores);
        resetGameState();
        headless = HeadlessPlatform{};
        answered_ = 0;
        setPlatform(&headless);
        playRecorded(7, {Drive::Autopilot}, true, ghost, [&](ReplayKeeper& k, ReplayRecorder& r) {
            // Drawn every frame; looked at every 16th, which is enough to see a
            // ghost left in the screen, and keeps the test quick.
            copy.assign(&screen.pixels[0][0], &screen.pixels[0][0] + sizeof screen.pixels);
            k.drawGhost(copy.data(), r.frame() + 1);
            if (r.frame() % 16 != 0) return;
            run.screens.push_back(crc32(screen.pixels, sizeof screen.pixels));
            run.withGhost += std::memcmp(copy.data(), screen.pixels, copy.size()) != 0;
        });
        run.replay = readFile(std::string(kLastReplayName));
        return run;
    };
    const Run plain = race(false), ghost = race(true);
    EXPECT_EQ(plain.withGhost, 0);
    EXPECT_GT(ghost.withGhost, int(ghost.screens.size()) * 9 / 10) << "the ghost was seen";
    ASSERT_EQ(ghost.screens.size(), plain.screens.size());
    EXPECT_TRUE(ghost.screens == plain.screens) << "the same screens, frame by frame";
    // The same race: the same replay, but for the time it was recorded at.
    ASSERT_EQ(ghost.replay.size(), plain.replay.size());
    Replay a, b;
    std::string error;
    ASSERT_TRUE(decodeReplay(plain.replay.data(), plain.replay.size(), a, error));
    ASSERT_TRUE(decodeReplay(ghost.replay.data(), ghost.replay.size(), b, error));
    b.recordedAt = a.recordedAt;
    EXPECT_EQ(encodeReplay(a), encodeReplay(b));
}

// A new session, as the next start of the game: fresh state, a fresh twin.
void freshSession(HeadlessPlatform& headless, int& answered) {
    resetGameState();
    headless = HeadlessPlatform{};
    answered = 0;
    setPlatform(&headless);
}

// A replay played back sounds as the race did: the engine's and the lap beeps'
// pitches, each at its time and for its length.
TEST_F(ReplayGame, APlayedBackRaceSoundsTheTonesOfTheRecordedOne) {
    // From each one's first tone: the recording's session sounds in its race only.
    const auto relative = [](const std::vector<HeadlessPlatform::Tone>& tones) {
        std::vector<std::tuple<int, int64_t, int64_t>> out;
        for (const HeadlessPlatform::Tone& t : tones)
            out.emplace_back(t.hz, t.startMs - tones.front().startMs,
                             t.stopMs < 0 ? -1 : t.stopMs - tones.front().startMs);
        return out;
    };
    for (const bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "with sound" : "without sound");
        freshSession(headless, answered_);
        sound_ = sound;
        playRecorded(1, {Drive::Autopilot});
        const Replay r = load("last.rpl");
        HeadlessPlatform again;
        ASSERT_TRUE(runReplay(r, ".", again).empty());
        const auto recorded = relative(headless.tones), played = relative(again.tones);
        int engine = 0, beeps = 0;
        for (const auto& [hz, start, stop] : recorded) {
            engine += hz == 40;
            beeps += hz == 200;
        }
        EXPECT_EQ(engine > 100, sound);
        EXPECT_EQ(beeps, sound ? 3 : 0) << "a beep for each lap";
        EXPECT_TRUE(played == recorded)
            << played.size() << " tones played, " << recorded.size() << " recorded";
        fs::remove("oval.rpl");
        fs::copy_file(fs::path(ZUZU_BINARY_DIR) / "game/oval.scr", "oval.scr",
                      fs::copy_options::overwrite_existing);
    }
}

// Only a faster lap takes the first row, and with it the record's replay: a lap
// that only equals it leaves the record's race as it was.
TEST_F(ReplayGame, ALapThatOnlyEqualsTheRecordKeepsTheRecordsReplay) {
    playRecorded(1, {Drive::Autopilot});
    Replay record = load("oval.rpl");
    record.recordedAt = 12345;  // told apart from any race driven again
    const std::vector<uint8_t> kept = encodeReplay(record);
    writeFile("oval.rpl", kept);
    freshSession(headless, answered_);
    playRecorded(1, {Drive::Autopilot});  // the same race: the same laps
    ASSERT_EQ(replayBestLap(load("last.rpl")), replayBestLap(record));
    EXPECT_EQ(readFile("oval.rpl"), kept);
    std::memset(&scoreTable, 0, sizeof scoreTable);
    readScoreFile("oval.scr");
    EXPECT_EQ(scoreTable.rows[1].time, replayBestLap(record)) << "the equal lap placed second";
}

// The ghost is seen in how many frames of each race of a session.
class GhostRaces : public ReplayGame {
  protected:
    std::vector<int> ghostFrames(const std::vector<int>& tracks) {
        std::vector<int> seen;
        std::vector<uint8_t> copy;
        freshSession(headless, answered_);
        playRecorded(
            tracks[0], std::vector<Drive>(tracks.size(), Drive::Esc), true, true,
            [&](ReplayKeeper& k, ReplayRecorder& r) {
                if (r.frame() == 0) seen.push_back(0);
                copy.assign(&screen.pixels[0][0], &screen.pixels[0][0] + sizeof screen.pixels);
                k.drawGhost(copy.data(), r.frame() + 1);
                seen.back() += std::memcmp(copy.data(), screen.pixels, copy.size()) != 0;
            },
            tracks);
        return seen;
    }
};

// A record driven on the course as it was is no ghost on the course as it is.
TEST_F(GhostRaces, ACourseThatChangedShowsItsOldRecordNoMore) {
    playRecorded(1, {Drive::Autopilot});
    ASSERT_TRUE(fs::exists("oval.rpl"));
    EXPECT_EQ(ghostFrames({1}), std::vector<int>{30}) << "the ghost on its own course";
    std::vector<uint8_t> trk = readFile("oval.trk");
    trk[10] ^= 1;
    writeFile("oval.trk", trk);
    EXPECT_EQ(ghostFrames({1}), std::vector<int>{0});
}

// A ghost stays on its course: the next course, with no record race of its own,
// has none, and the first has its own again after it.
TEST_F(GhostRaces, ACourseWithoutARecordRaceHasNoGhostAfterOneWithIt) {
    playRecorded(1, {Drive::Autopilot});
    ASSERT_TRUE(fs::exists("oval.rpl"));
    ASSERT_FALSE(fs::exists("offroad.rpl"));
    EXPECT_EQ(ghostFrames({1, 2, 1}), (std::vector<int>{30, 0, 30}));
}

// The race hands its pause warmer to the platform; the window backend reads the
// next frame's data with it while a pause spins, so a recorder or a player in
// between must pass it on, or every recorded race starts its frames cold.
TEST(ReplayWrappers, PassThePauseWarmerOn) {
    struct Inner : HeadlessPlatform {
        void (*warmer)() = nullptr;
        void setPauseWarmer(void (*warm)()) override { warmer = warm; }
    };
    void (*const warm)() = [] {};
    Inner inner;
    ReplayKeeper keeper;
    {
        ReplayRecorder recorder(inner, keeper);
        recorder.setPauseWarmer(warm);
        EXPECT_EQ(inner.warmer, warm);
        recorder.setPauseWarmer(nullptr);
        EXPECT_EQ(inner.warmer, nullptr);
    }
    Replay replay;
    ReplayPlayer player(inner, replay, keeper);
    player.setPauseWarmer(warm);
    EXPECT_EQ(inner.warmer, warm);
}

TEST(ReplayCar, IsALineOfTheCarsLengthAlongItsWay) {
    Replay r;
    for (int i = 0; i < 10; ++i) r.points.push_back({int16_t(100 + i), 200});
    r.points.push_back({109, 200});  // standing: the way it went before
    r.frames = static_cast<uint32_t>(r.points.size());
    std::vector<uint8_t> px(size_t(kScreenWidth) * kScreenHeight, 0);
    drawReplayCar(px.data(), r, 11, 8);
    int lit = 0;
    for (uint8_t p : px) lit += p == 8;
    EXPECT_EQ(lit, 9);
    for (int x = 105; x <= 113; ++x) EXPECT_EQ(px[200 * kScreenWidth + x], 8) << x;
    // Outside the race's frames nothing.
    std::vector<uint8_t> none(px.size(), 0);
    drawReplayCar(none.data(), r, 0, 8);
    drawReplayCar(none.data(), r, 12, 8);
    EXPECT_EQ(std::count(none.begin(), none.end(), 8), 0);
}

// Composes a GIF's pictures the way a viewer does, each one over the last, and
// gives each one's checksum (hundreds of whole pictures would weigh on the heap).
std::vector<uint32_t> decodeGif(const std::string& path, std::vector<int>& delays,
                                const uint32_t* colours = kPalette) {
    int err = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
    std::vector<uint32_t> pictures;
    if (!gif) return pictures;
    EXPECT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, kScreenWidth);
    EXPECT_EQ(gif->SHeight, kScreenHeight);
    EXPECT_EQ(gif->SColorMap->ColorCount, 16);
    for (int i = 0; i < 16; ++i) {
        const GifColorType& c = gif->SColorMap->Colors[i];
        EXPECT_EQ(uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue, colours[i]) << i;
    }
    std::vector<uint8_t> canvas(size_t(kScreenWidth) * kScreenHeight, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& im = gif->SavedImages[i];
        const GifImageDesc& d = im.ImageDesc;
        GraphicsControlBlock gcb;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        EXPECT_EQ(gcb.DisposalMode, DISPOSE_DO_NOT);
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x)
                if (const uint8_t c = im.RasterBits[y * d.Width + x]; c != gcb.TransparentColor)
                    canvas[size_t(d.Top + y) * kScreenWidth + d.Left + x] = c;
        delays.push_back(gcb.DelayTime);
        pictures.push_back(crc32(canvas.data(), canvas.size()));
    }
    DGifCloseFile(gif, &err);
    return pictures;
}

TEST_F(ReplayGame, TheGifShowsTheHeadlessScreensOfTheSameFrames) {
    playRecorded(6, {Drive::Autopilot});
    const Replay r = load("last.rpl");
    std::string error;
    const std::string dir = findReplayTrack(r, "last.rpl", error);
    for (int lap : {0, 2}) {
        ReplayGifOptions options;
        options.every = 11;
        options.lap = lap;
        ASSERT_TRUE(writeReplayGif(r, dir, "race.gif", options, error)) << error;
        // The same frames, taken from the headless screen.
        HeadlessPlatform again;
        std::vector<uint32_t> screens;
        int64_t firstMs = -1, lastMs = 0;
        uint32_t inLap = 0;
        ReplayRunOptions run;
        run.onFrame = [&](uint32_t) {
            if (lap != 0 && raceState.lap != lap) {
                if (firstMs >= 0 && lastMs == 0) lastMs = again.nowMs;
                return;
            }
            if (firstMs < 0) firstMs = again.nowMs;
            if (inLap++ % 11 == 0 && lastMs == 0)
                screens.push_back(crc32(screen.pixels, sizeof screen.pixels));
        };
        ASSERT_TRUE(runReplay(r, dir, again, run).empty());
        if (lastMs == 0) lastMs = again.nowMs;
        std::vector<int> delays;
        const auto pictures = decodeGif("race.gif", delays);
        ASSERT_EQ(pictures.size(), screens.size()) << "lap " << lap;
        for (size_t i = 0; i < screens.size(); ++i)
            ASSERT_EQ(pictures[i], screens[i]) << "picture " << i << " of lap " << lap;
        // Played at the race's own speed: some 30 pictures a second, in all as long as it.
        long total = 0;
        for (int d : delays) total += d;
        EXPECT_NEAR(total * 10, lastMs - firstMs, 10);
        EXPECT_TRUE(delays[1] == 3 || delays[1] == 4) << delays[1];
        if (lap == 2) {
            EXPECT_LT(fs::file_size("race.gif"), 600000u);
        }
    }
}

// A palette changes the GIF's colours and nothing of its pictures.
TEST_F(ReplayGame, AGifInAPaletteHasItsColoursAndTheSamePictures) {
    playRecorded(1, {Drive::Autopilot});
    const Replay r = load("last.rpl");
    std::string error;
    const std::string dir = findReplayTrack(r, "last.rpl", error);
    ReplayGifOptions options;
    options.every = 97;
    std::vector<uint32_t> original;
    for (int n = 0; n < static_cast<int>(Palette::Count); ++n) {
        const Palette p = static_cast<Palette>(n);
        setShownPalette(p);
        const bool written = writeReplayGif(r, dir, "race.gif", options, error);
        setShownPalette(Palette::Original);
        ASSERT_TRUE(written) << error;
        std::vector<int> delays;
        const auto pictures = decodeGif("race.gif", delays, paletteColours(p));
        if (n == 0) original = pictures;
        EXPECT_EQ(pictures, original) << kPaletteNames[n];
    }
    EXPECT_GT(original.size(), 10u);
}

// Where the tool finds the course, in its order, and that it says which.
TEST_F(ReplayGame, TheCourseIsFoundInItsOrderAndTheToolSaysWhere) {
    playRecorded(1, {Drive::Esc});
    fs::create_directories("replays");
    fs::create_directories("elsewhere");
    fs::create_directories("data/zuzu");
    fs::rename("last.rpl", "replays/last.rpl");
    const std::vector<uint8_t> course = readFile("oval.trk");
    std::vector<uint8_t> changed = course;
    changed[10] ^= 1;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> courses;  // where, and whether the right one
        std::string found;                                  // "" when none is
    } cases[] = {
        {"Beside",
         {{"replays", true}, {"elsewhere", true}, {"data/zuzu", true}},
         "replays (beside the replay)"},
        {"HereBeforeTheDataFolder",
         {{"elsewhere", true}, {"data/zuzu", true}},
         ". (in the current folder)"},
        {"AChangedOneIsPassedOver",
         {{"replays", false}, {"data/zuzu", true}},
         "/data/zuzu (in the player's data folder)"},
        {"OnlyTheDataFolder", {{"data/zuzu", true}}, "/data/zuzu (in the player's data folder)"},
        {"Nowhere", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* d : {"replays", "elsewhere", "data/zuzu"})
            fs::remove(fs::path(d) / "oval.trk");
        for (const auto& [where, right] : c.courses)
            writeFile(where + "/oval.trk", right ? course : changed);
        const std::string cmd =
            "cd elsewhere && " + std::string(ZUZU_BINARY_DIR) +
            "/tools/zuzu-replay check ../replays/last.rpl >../out.txt 2>../err.txt";
        const int status = std::system(cmd.c_str());
        const std::string err = readText("err.txt");
        if (c.found.empty()) {
            EXPECT_EQ(WEXITSTATUS(status), 2);
            EXPECT_NE(err.find("cannot find oval.trk"), std::string::npos) << err;
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << err;
        const std::string said = "zuzu-replay: oval.trk from ";
        ASSERT_EQ(err.rfind(said, 0), 0u) << err;
        const std::string where = err.substr(said.size(), err.find('\n') - said.size());
        EXPECT_TRUE(where.ends_with(c.found)) << where;
        EXPECT_NE(readText("out.txt").find("the same race"), std::string::npos);
    }
}

// A GIF appears whole or not at all, and a failed one leaves the earlier GIF.
TEST_F(ReplayGame, AGifThatFailsLeavesTheEarlierOneAndNoPartOfItself) {
    playRecorded(1, {Drive::Esc});
    writeFile("race.gif", {'G', 'I', 'F'});
    const std::string tool = std::string(ZUZU_BINARY_DIR) + "/tools/zuzu-replay gif last.rpl ";
    // This race never drove a third lap: found out only once it has run.
    EXPECT_EQ(WEXITSTATUS(std::system((tool + "race.gif --lap 3 2>err.txt").c_str())), 1);
    EXPECT_EQ(readFile("race.gif"), (std::vector<uint8_t>{'G', 'I', 'F'}));
    EXPECT_EQ(WEXITSTATUS(std::system((tool + "race.gif 2>err.txt").c_str())), 0)
        << readText("err.txt");
    std::vector<int> delays;
    EXPECT_FALSE(decodeGif("race.gif", delays).empty());
    EXPECT_EQ(WEXITSTATUS(std::system((tool + "elsewhere/race.gif 2>err.txt").c_str())), 1);
    EXPECT_NE(readText("err.txt").find("cannot write elsewhere/race.gif"), std::string::npos)
        << readText("err.txt");
    for (const auto& e : fs::directory_iterator("."))
        EXPECT_FALSE(e.path().filename().string().starts_with(".zuzu-tmp-")) << e.path();
}

}  // namespace

namespace {

// The record's replay belongs to the lap first in the table as it was written,
// whichever copy of the game wrote it: another copy may have placed an equal or
// a faster lap above this one while its player typed a name.
TEST_F(ReplayGame, TheRecordsReplayIsThatOfTheFirstRowWritten) {
    struct Case {
        const char* name;
        const char* firstName;
        int32_t firstTime;
        bool kept;
    } cases[] = {
        {"ThisLapIsFirst", "ME", 1234, true},
        {"AnEqualLapOfAnotherCopyAbove", "OTHER", 1234, false},
        {"AFasterLapOfAnotherCopyAbove", "OTHER", 1200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("oval.rpl");
        fillFreshScoreTable();
        ASSERT_TRUE(writeScoreFile("oval.scr"));
        Replay r;
        r.track = 1;
        r.stem = "oval";
        r.lapTimes[0][2] = 12;  // 12.34 s
        r.lapTimes[0][3] = 34;
        ReplayKeeper keeper;
        keeper.recorded(r);  // the best lap so far: kept once the table is written
        // This copy's placing, and the table another copy may have written after it.
        ScoreEntry mine{};
        mine.name.assign("ME");
        mine.time = 1234;
        lastPlacing = {1, 1, mine};
        fillFreshScoreTable();
        scoreTable.rows[0].name.assign(c.firstName);
        scoreTable.rows[0].time = c.firstTime;
        scoreTable.rows[0].topSpeed = 0;
        if (std::string(c.firstName) != "ME") scoreTable.rows[1] = mine;
        ASSERT_TRUE(writeScoreFile("oval.scr"));
        keeper.idle();
        EXPECT_EQ(fs::exists("oval.rpl"), c.kept);
    }
}

}  // namespace
