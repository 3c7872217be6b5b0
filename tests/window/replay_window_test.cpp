// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "game_files.h"
#include "real_game.h"
#include "replay_fixture.h"

namespace {

namespace fs = std::filesystem;

// Keys that come from the window's own thread, at any moment, still make a
// replay that runs again the same.
TEST(RealWindow, ARaceRecordedInTheWindowPassesTheCheck) {
    RealGame g;
    ASSERT_TRUE(g.ready());
    copyShippedFiles(g.dir);
    g.start({}, {"ZUZU_REPLAYS=1"});
    ASSERT_TRUE(g.toFirstRace("k"));
    g.keys("Up Up Up Up Left Left Right Down Down Up Up Left");
    // Long enough that the playing below is still racing when it is told to leave.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_TRUE(g.giveUpRace());
    g.keys("q");
    ASSERT_TRUE(g.waitForMenu());
    g.keys("Escape");
    ASSERT_EQ(g.waitForExit(), 0);
    ASSERT_TRUE(fs::exists(g.dir / "last.rpl"));
    EXPECT_FALSE(fs::exists(g.dir / "oval.rpl")) << "no lap, no best";
    const std::string tool = std::string(ZUZU_BINARY_DIR) + "/tools/zuzu-replay";
    EXPECT_EQ(g.run(tool + " check " + (g.dir / "last.rpl").string() + " >/dev/null 2>&1; echo $?"),
              "0");
    const std::string info = g.run(tool + " info " + (g.dir / "last.rpl").string());
    EXPECT_NE(info.find("OVAL-1"), std::string::npos) << info;
    EXPECT_NE(info.find("sound      on"), std::string::npos) << info;
    EXPECT_EQ(info.find(", 0 keyboard bytes"), std::string::npos) << info;

    // Played back in a window of its own: the race, then its results.
    RealGame p;
    ASSERT_TRUE(p.ready());
    p.binary = tool;
    p.start({"play", (g.dir / "last.rpl").string()});
    ASSERT_NE(p.waitForWindow(), 0u) << p.output("stderr.txt");
    EXPECT_TRUE(p.waitForRace());
    ASSERT_TRUE(p.waitForResults());
    EXPECT_GT(p.count(180, 150, 280, 8, 0x55FF55), 50) << "no lap was driven";
    // The results ask for Q or C, as in the game: another key does not leave.
    p.keys("Return x");
    EXPECT_EQ(p.waitForExit(1), -1) << "left on a key the results do not ask for";
    p.keys("c");
    EXPECT_EQ(p.waitForExit(), 0) << p.output("stderr.txt");

    // Esc leaves in the middle of the race.
    RealGame q;
    ASSERT_TRUE(q.ready());
    q.binary = tool;
    q.start({"play", (g.dir / "last.rpl").string()});
    ASSERT_NE(q.waitForWindow(), 0u);
    ASSERT_TRUE(q.waitForRace());
    q.keys("Escape");
    EXPECT_EQ(q.waitForExit(2), 0) << "left before the race's end";
}

// With `ghost = on` the record race's car is drawn in the window beside the
// player's; with replays only, it is not.
TEST(RealWindow, TheGhostIsDrawnInThePictureWhenTheSettingsAskForIt) {
    for (const char* setting : {"replays = on\n", "ghost = on\n"}) {
        RealGame g;
        ASSERT_TRUE(g.ready());
        copyShippedFiles(g.dir);
        // A record race whose car stood on the bottom straight all the time.
        putFile(g.dir / "oval.rpl", standingReplay(fileBytes(g.dir / "oval.trk"), 320, 380, 20000));
        fs::create_directories(g.outDir() / "config/zuzu");
        putFile(g.outDir() / "config/zuzu/zuzu.conf",
                std::vector<uint8_t>(setting, setting + std::strlen(setting)));
        g.start();
        ASSERT_TRUE(g.toFirstRace());
        const bool ghost = std::string(setting) == "ghost = on\n";
        if (ghost) {
            EXPECT_TRUE(g.waitForPixels(316, 380, 9, 1, 0x555555, 9)) << "the ghost";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(g.count(310, 375, 20, 10, 0x555555), 0);
        }
        EXPECT_TRUE(g.giveUpRace());
        g.keys("q");
        ASSERT_TRUE(g.waitForMenu());
        g.keys("Escape");
        EXPECT_EQ(g.waitForExit(), 0) << g.output("stderr.txt");
        EXPECT_EQ(g.output("stderr.txt"), "");
        EXPECT_TRUE(fs::exists(g.dir / "last.rpl")) << setting;
    }
}

}  // namespace
