// SPDX-License-Identifier: GPL-3.0-or-later
// Which races the game hands to the outbox, and under which name: a race whose
// best lap took a new place in its course's own table, and no other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "board/recorded_races.h"
#include "world/free_port.h"
#include "world/world.h"

namespace fs = std::filesystem;

namespace {

struct HookCase {
    const char* what;
    std::string boardName;
    // The placing the results left, from the race's course, best lap and the
    // name typed: after the race, or only before it (an earlier race's).
    enum { Never, After, OnlyBefore } placed;
    int placedTrack;
    int lapOffBy;        // hundredths between the placing's time and the race's best lap
    std::string sentAs;  // empty: nothing queued
};

void PrintTo(const HookCase& c, std::ostream* os) {
    *os << c.what;
}

class HookCases : public ::testing::TestWithParam<HookCase> {};

TEST_P(HookCases, APlacedLapIsQueuedUnderItsName) {
    const HookCase& c = GetParam();
    resetGameState();
    char tmpl[] = "/tmp/zuzu-hooks-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string folder = dir + "/outbox";
    const Replay race = autopilotRace(1);
    testing::internal::CaptureStderr();
    {
        // A board nobody listens on: the lap stays where it can be read back.
        Outbox outbox({"http://127.0.0.1:" + std::to_string(closedPort()), folder});
        RaceReplayHooks inner;
        OutboxHooks hooks(inner, outbox, c.boardName);
        ScoreEntry e{};
        e.name.assign("M\x84ki");  // code page 437, as typed
        e.time = replayBestLap(race) + c.lapOffBy;
        e.topSpeed = race.topSpeed;
        if (c.placed == HookCase::OnlyBefore) lastPlacing = {int16_t(c.placedTrack), 4, e};
        hooks.recorded(race);
        hooks.idle();  // the results before the name entry: no new placing yet
        if (c.placed == HookCase::After) lastPlacing = {int16_t(c.placedTrack), 4, e};
        hooks.idle();
        hooks.idle();  // once only
        ASSERT_TRUE(outbox.settle(30000));
    }
    testing::internal::GetCapturedStderr();
    std::vector<OutboxLap> queued;
    std::error_code e;
    for (const auto& f : fs::directory_iterator(folder, e)) {
        std::ifstream in(f.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        OutboxLap lap;
        std::string error;
        ASSERT_TRUE(decodeOutboxLap(bytes, lap, error)) << error;
        queued.push_back(lap);
    }
    fs::remove_all(dir);
    if (c.sentAs.empty()) {
        EXPECT_TRUE(queued.empty());
        return;
    }
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].name, c.sentAs);
    const std::vector<uint8_t> bytes = encodeReplay(race);
    EXPECT_EQ(queued[0].replay, std::string(bytes.begin(), bytes.end()));
}

INSTANTIATE_TEST_SUITE_P(
    World, HookCases,
    ::testing::Values(HookCase{"TheNameTyped", "", HookCase::After, 1, 0, "M\xc3\xa4ki"},
                      HookCase{"TheBoardName", "Racer", HookCase::After, 1, 0, "Racer"},
                      HookCase{"NotPlaced", "", HookCase::Never, 1, 0, ""},
                      // An earlier race of the same time placed; this one did not.
                      HookCase{"OnlyAnEarlierRacePlaced", "", HookCase::OnlyBefore, 1, 0, ""},
                      HookCase{"AnotherCoursePlaced", "", HookCase::After, 2, 0, ""},
                      HookCase{"AnotherLapPlaced", "", HookCase::After, 1, 1, ""}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
