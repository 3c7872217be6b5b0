// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "real_game.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kGreen = 0x00AA00;

// The twelve track lines are 16 pixels high at x 50, from y 90 on.
int lineWhite(RealGame& g, int i) {
    return g.count(50, 70 + 20 * i, 160, 16, kWhite);
}
int lineGreen(RealGame& g, int i) {
    return g.count(50, 70 + 20 * i, 160, 16, kGreen);
}

// The menu through the game's sound driver: the dummy one the tests use, and
// SDL's own choice on a machine without a sound card, which must say nothing.
struct AudioCase {
    const char* name;
    std::vector<std::string> env;
};

void PrintTo(const AudioCase& c, std::ostream* os) {
    *os << c.name;
}

class MenuWindow : public ::testing::TestWithParam<AudioCase> {};

TEST_P(MenuWindow, TitleMenuTwoArrowsAndEsc) {
    RealGame g;
    ASSERT_TRUE(g.ready()) << "Xvfb did not start";
    g.start({}, GetParam().env);
    ASSERT_NE(g.waitForWindow(), 0u) << g.output("stderr.txt");
    ASSERT_TRUE(g.waitForMenu());
    EXPECT_GT(lineWhite(g, 1), 0);
    g.keys("Down Down");
    ASSERT_TRUE(g.waitForPixels(50, 130, 160, 16, kWhite, 20));
    EXPECT_EQ(lineWhite(g, 1), 0);
    EXPECT_GT(lineGreen(g, 1), 0);
    EXPECT_GT(lineWhite(g, 3), 0) << "STAR is highlighted";
    EXPECT_EQ(lineGreen(g, 3), 0);
    EXPECT_GT(g.count(20, 450, 272, 16, kWhite), 0) << "the Esc hint";
    // The table is drawn again after each arrow, once the lines are.
    EXPECT_TRUE(g.waitForPixels(280, 80, 360, 210, kWhite, 1)) << "the score table";
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0);
    EXPECT_EQ(g.output("stderr.txt"), "");
    EXPECT_EQ(g.output(), "Thanks for playing ZUZU II v.2.0 ! Says Tirpana\n");
}

INSTANTIATE_TEST_SUITE_P(RealWindow, MenuWindow,
                         ::testing::Values(AudioCase{"DummyAudio", {}},
                                           AudioCase{"NoSoundCard", {"SDL_AUDIODRIVER="}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RealWindow, NoDisplayIsOneLineOnStandardErrorAndExitCode1) {
    RealGame g;
    g.start({}, {"DISPLAY=:999"});
    EXPECT_EQ(g.waitForExit(), 1);
    const std::string err = g.output("stderr.txt");
    EXPECT_NE(err.find("display"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace

namespace {

TEST(RealWindow, ResizingKeepsAWholeScaleCentredAndAltEnterIsNotAKey) {
    RealGame g;
    ASSERT_TRUE(g.ready());
    g.start();
    const Window w = g.waitForWindow();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(g.waitForMenu());
    const std::vector<uint32_t> menu = g.grab(0, 0, 640, 480);
    // Alt+Enter goes to the window, not to the menu: the menu stays.
    g.keys("alt+Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    g.xdotool("windowmove " + std::to_string(w) + " 0 0 windowsize " + std::to_string(w) +
              " 1400 1000");
    ASSERT_TRUE(g.waitForPixels(160, 200, 384, 32, 0xFFFFFF, 200)) << "the menu at scale 2";
    // Every pixel repainted at the new size: the menu as it was, each pixel twice
    // as wide and high, on black.
    std::vector<uint32_t> doubled(size_t(1400) * 1000, 0);
    for (int y = 0; y < 960; ++y)
        for (int x = 0; x < 1280; ++x)
            doubled[size_t(20 + y) * 1400 + 60 + x] = menu[size_t(y / 2) * 640 + x / 2];
    EXPECT_TRUE(g.waitForPicture(0, 0, 1400, 1000, doubled));
    // Scale 2, centred: 60 pixels of black on the left and right, 20 above and below.
    EXPECT_EQ(g.count(0, 0, 1400, 20, 0x000000), 1400 * 20);
    EXPECT_EQ(g.count(0, 0, 60, 1000, 0x000000), 60 * 1000);
    // The highlighted first track line, "OVAL-1", at twice its size.
    EXPECT_GT(g.count(60 + 100, 20 + 180, 12 * 32, 32, 0xFFFFFF), 200);
    EXPECT_GT(g.count(60 + 100, 20 + 220, 12 * 32, 32, 0x00AA00), 200) << "line 2 green";
    // Below its minimum size (no window manager here keeps it) the window shows
    // what fits of the picture, from its top left.
    g.xdotool("windowsize " + std::to_string(w) + " 639 479");
    std::vector<uint32_t> cut;
    for (int y = 0; y < 479; ++y)
        cut.insert(cut.end(), menu.begin() + y * 640, menu.begin() + y * 640 + 639);
    EXPECT_TRUE(g.waitForPicture(0, 0, 639, 479, cut));
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0);
    EXPECT_EQ(g.output(), "Thanks for playing ZUZU II v.2.0 ! Says Tirpana\n");
}

}  // namespace
