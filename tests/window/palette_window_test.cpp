// SPDX-License-Identifier: GPL-3.0-or-later
// A palette in the real window: the picture in its colours, and the race under it
// the same race, frame by frame, as the headless twin runs with none.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "game_files.h"
#include "platform/present.h"
#include "real_game.h"

namespace {

namespace fs = std::filesystem;

class PaletteWindow : public ::testing::TestWithParam<Palette> {};

TEST_P(PaletteWindow, ShowsItsColoursAndTheRaceIsTheSameRace) {
    const Palette palette = GetParam();
    const uint32_t* c = paletteColours(palette);
    RealGame g;
    ASSERT_TRUE(g.ready());
    copyShippedFiles(g.dir);
    const std::string settings =
        std::string("palette = ") + kPaletteNames[static_cast<int>(palette)] + "\nreplays = on\n";
    fs::create_directories(g.outDir() / "config/zuzu");
    putFile(g.outDir() / "config/zuzu/zuzu.conf",
            std::vector<uint8_t>(settings.begin(), settings.end()));
    g.start();
    ASSERT_NE(g.waitForWindow(), 0u) << g.output("stderr.txt");
    // The menu's heading in the palette's white, the sound question, the race's
    // "Kierros" in its light red.
    ASSERT_TRUE(g.waitForPixels(195, 11, 224, 16, c[15], 50) &&
                g.waitForPixels(500, 290, 24, 8, c[15], 1))
        << g.output("stderr.txt");
    g.keys("Return");
    ASSERT_TRUE(g.waitForPixels(150, 220, 320, 8, c[15], 50));
    g.keys("e");
    ASSERT_TRUE(g.waitForPixels(160, 465, 56, 8, c[12], 20));
    g.keys("Up Up Up Up Up Left Left Up Right Up Up");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The whole picture is in the palette's colours: the track's walls among them.
    const std::vector<uint32_t> race = g.grab(0, 0, 640, 480);
    ASSERT_EQ(race.size(), 640u * 480u);
    EXPECT_EQ(std::count_if(race.begin(), race.end(),
                            [&](uint32_t p) { return std::find(c, c + 16, p) == c + 16; }),
              0);
    EXPECT_GT(std::count(race.begin(), race.end(), c[10]), 500) << "the walls";
    g.keyDown("Escape");
    const bool results = g.waitForPixels(100, 400, 416, 8, c[14], 50);
    g.keyUp("Escape");
    ASSERT_TRUE(results);
    g.keys("q");
    ASSERT_TRUE(g.waitForPixels(195, 11, 224, 16, c[15], 50));
    g.keys("Escape");
    ASSERT_EQ(g.waitForExit(), 0);
    EXPECT_EQ(g.output("stderr.txt"), "");
    // Run again headless with no palette, the race comes out the same in every
    // frame's car point, every clock reading and the screen after its last frame:
    // the car met the same pixels of the game's screen all the way.
    ASSERT_TRUE(fs::exists(g.dir / "last.rpl"));
    const std::string tool = std::string(ZUZU_BINARY_DIR) + "/tools/zuzu-replay";
    const std::string out =
        g.run(tool + " check " + (g.dir / "last.rpl").string() + " 2>&1; echo exit $?");
    EXPECT_NE(out.find(": the same race, "), std::string::npos) << out;
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Palettes, PaletteWindow,
                         ::testing::Values(Palette::Deuteranopia, Palette::Protanopia,
                                           Palette::Tritanopia, Palette::Contrast),
                         [](const auto& info) {
                             return std::string(kPaletteNames[static_cast<int>(info.param)]);
                         });

}  // namespace
