// SPDX-License-Identifier: GPL-3.0-or-later
// A replay checked by the game's own program executed again in its private
// mode: what passes and what fails, and why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "board/recorded_races.h"

namespace {

// Each row of a table pairs a maker of replay bytes with a maker of course bytes, and one test
// body runs both through checkReplayApart, comparing passed, judged and a fragment of why. The
// makers are called inside the test, so a race is recorded only when its row runs. The tests after
// the table cover runs that end without a verdict, where passed and judged must both be false, and
// the last starts the check mode directly with runChild.
std::vector<uint8_t> courseBytes(int track) {
    std::ifstream in(gameDir() + "/" + trackFileName(track), std::ios::binary);
    // A file that cannot be opened gives an empty vector here, not an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> replay;
    std::function<std::vector<uint8_t>()> course;
    bool passes;
    const char* because;  // a part of the sentence given when not
};

class CheckApart : public ::testing::TestWithParam<Case> {};

TEST_P(CheckApart, GivesTheVerdictOfTheCheck) {
    const Case& c = GetParam();
    const ReplayCheck got = checkReplayApart(ZUZU_GAME_BINARY, c.replay(), c.course());
    EXPECT_EQ(got.passed, c.passes) << got.why;
    // Must hold for refused replays too: passed false with judged true is a verdict, with judged
    // false it is none at all.
    EXPECT_TRUE(got.judged) << "a verdict, whichever it is";
    if (!c.passes) {
        EXPECT_NE(got.why.find(c.because), std::string::npos) << got.why;
    }
}

auto oval = [] { return courseBytes(1); };

const Case kCases[] = {
    {"TheAutopilotsRaceOnOval", [] { return autopilotBytes(1); }, oval, true, ""},
    {"TheAutopilotsRaceOnSuolisto", [] { return autopilotBytes(8); }, [] { return courseBytes(8); },
     true, ""},
    // Longer than a test's headless twin lets a game run.
    {"HalfAnHourOnTheStartLineThenThreeLaps",
     [] { return encodeReplay(recordRace(1, 0, false, 600000)); }, oval, true, ""},
    {"AKeyByteEdited",
     [] {
         Replay r = autopilotRace(1);
         for (ReplayKey& k : r.keys)
             if (k.byte == 72) {
                 // Only the first such key changes, and the recorded points stay, so the keys no
                 // longer lead to them.
                 k.byte = 80;
                 break;
             }
         return encodeReplay(r);
     },
     oval, false, "does not come out as recorded"},
    {"OneCarPointMoved",
     [] {
         Replay r = autopilotRace(1);
         // The keys are untouched, so the race itself runs as before and only comparing the points
         // can show the change.
         r.points[r.points.size() / 2].x += 1;
         return encodeReplay(r);
     },
     oval, false, "does not come out as recorded"},
    {"TheLastScreensChecksum",
     [] {
         Replay r = autopilotRace(1);
         r.screenChecksum ^= 1;
         return encodeReplay(r);
     },
     oval, false, "the screen after the last frame"},
    {"ACourseWithOneByteChanged", [] { return autopilotBytes(1); },
     [] {
         std::vector<uint8_t> c = courseBytes(1);
         // Flipping a bit changes the byte whatever its value, and the length stays the same.
         c[c.size() / 2] ^= 1;
         return c;
     },
     false, "oval.trk has changed since"},
    {"AnotherCoursesFile", [] { return autopilotBytes(1); }, [] { return courseBytes(11); }, false,
     "has changed since"},
    {"StemOfAnotherTrack",
     [] {
         Replay r = autopilotRace(1);
         r.stem = "star";
         return encodeReplay(r);
     },
     oval, false, "track 1 is oval, not star"},
    {"NotAReplay", [] { return std::vector<uint8_t>(300, 'x'); }, oval, false, "not a replay file"},
    {"CutShort",
     [] {
         std::vector<uint8_t> b = autopilotBytes(1);
         b.pop_back();
         return b;
     },
     oval, false, "replay"},
};

// The names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Replays, CheckApart, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckApart, ARaceThatRunsPastItsTimeIsNoPass) {
    ChildOptions options;
    options.budget = std::chrono::milliseconds(1);
    const ReplayCheck got = checkReplayApart(ZUZU_GAME_BINARY, autopilotBytes(1), oval(), options);
    EXPECT_FALSE(got.passed);
    EXPECT_FALSE(got.judged);
    EXPECT_EQ(got.why, "the check ran past its time");
}

TEST(CheckApart, AProgramThatIsNotThereIsNoPass) {
    const ReplayCheck got = checkReplayApart("/nonexistent/zuzu", autopilotBytes(1), oval());
    EXPECT_FALSE(got.passed);
    EXPECT_FALSE(got.judged);
    EXPECT_NE(got.why.find("cannot start /nonexistent/zuzu"), std::string::npos) << got.why;
}

// A program that answers otherwise than the mode does is not believed.
TEST(CheckApart, AnAnswerThatIsNotTheModesIsNoPass) {
    // This program exits with 0 and prints nothing, so a successful exit alone must not count as a
    // pass.
    const ReplayCheck got = checkReplayApart("/bin/true", autopilotBytes(1), oval());
    EXPECT_FALSE(got.passed);
    EXPECT_FALSE(got.judged);
    EXPECT_EQ(got.why, "the check could not be run");
}

// Started by anyone but the parent it names, the mode leaves at once, saying
// nothing: its parent's death would not end it.
TEST(CheckApart, TheModeLeavesWhenItsParentIsNotTheOneNamed) {
    std::string input(4, '\0');
    // The 1 names a parent process other than the test that really starts the child; exit code 2
    // with no output shows that it left without a verdict.
    const ChildRun run = runChild(ZUZU_GAME_BINARY, {std::string(kReplayCheckMode), "1"}, input);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
}

}  // namespace
