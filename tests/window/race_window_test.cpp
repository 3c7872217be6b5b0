// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "game_files.h"
#include "real_game.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kYellow = 0xFFFF55, kRed = 0xAA0000;

// An open course: the start line's box covers the screen's right part, the
// checkpoint a tall strip 13 pixels right of the car. Driven right, the car
// completes its three laps in three frames on reaching the strip.
std::vector<uint8_t> openCourse() {
    return boxesCourse({200, 0, 1000, 480, 617, 0, 630, 479});  // start, checkpoint
}

// The car stands at (600, 240): white pixels in a 3-pixel column through it, and
// in a 3-pixel row.
int upright(RealGame& g) {
    return g.count(599, 234, 3, 13, kWhite);
}
int level(RealGame& g) {
    return g.count(594, 239, 13, 3, kWhite);
}

// Arrows, B and letters during a race reach the race and only the race: the car
// turns, brakes and speeds up as they say, and the name asked for afterwards
// starts empty.
TEST(RealWindow, KeysDuringARaceDriveItAndNeverReachTheNameEntry) {
    RealGame g;
    ASSERT_TRUE(g.ready());
    copyShippedFiles(g.dir);
    putFile(g.dir / "oval.trk", openCourse());
    g.start();
    ASSERT_TRUE(g.toFirstRace());
    ASSERT_TRUE(g.waitForPixels(594, 239, 13, 3, kWhite, 6)) << "the car, level, at the start";
    EXPECT_EQ(g.count(115, 465, 40, 8, kYellow), 0) << "no speed shown before a key";

    // Right turns it upright, Left back (at a standstill: it does not move).
    g.keyDown("Right");
    const bool turned = g.waitForPixels(599, 234, 3, 13, kWhite, 6, 5);
    g.keyUp("Right");
    ASSERT_TRUE(turned) << "Right never turned the car: " << upright(g);
    g.keyDown("Left");
    const bool back = g.waitForPixels(594, 239, 13, 3, kWhite, 6, 5);
    g.keyUp("Left");
    ASSERT_TRUE(back) << "Left never turned it back: " << level(g);

    // Down at a standstill shows the speed, 0; letters go to the race's table only.
    g.keyDown("Down");
    const bool zero = g.waitForPixels(115, 465, 8, 8, kYellow, 10, 5);
    g.keyUp("Down");
    ASSERT_TRUE(zero) << "Down drew no speed";
    g.keys("a z x");
    // Up until the speed has two digits, then B: full speed into the checkpoint.
    g.keyDown("Up");
    const bool faster = g.waitForPixels(123, 465, 8, 8, kYellow, 4, 5);
    g.keyUp("Up");
    ASSERT_TRUE(faster) << "Up never raised the speed to 10 km/h";
    // B is let go once the laps are done, within the 2 s after the third: a key
    // still held when the race has ended repeats into the name, as it should.
    g.keyDown("b");
    const bool lapped = g.waitForPixels(260, 465, 64, 8, kRed, 10, 5);
    g.keyUp("b");
    ASSERT_TRUE(lapped) << "B never took the car to the checkpoint";
    ASSERT_TRUE(g.waitForNamePrompt()) << "the three laps never completed";

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(g.count(288, 224, 160, 16, kRed), 0) << "the name entry starts with a typed text";
    g.keys("V i l l e Return");
    ASSERT_TRUE(g.waitForResults());
    g.keys("q");
    ASSERT_TRUE(g.waitForMenu());
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0);

    // The row kept: the name as typed after the race, B's 200 km/h, a lap of a
    // few hundredths (laps 2 and 3 last one frame and the lap beep).
    const std::vector<uint8_t> row = fileBytes(g.dir / "oval.scr");
    ASSERT_EQ(row.size(), 440u);
    EXPECT_EQ(std::string(row.begin() + 1, row.begin() + 1 + row[0]), "Ville");
    const int32_t time = row[16] | row[17] << 8 | row[18] << 16 | row[19] << 24;
    EXPECT_GT(time, 0);
    EXPECT_LT(time, 100);
    EXPECT_EQ(row[20] | row[21] << 8, 200) << "the top speed";
}

}  // namespace
