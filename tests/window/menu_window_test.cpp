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

TEST(RealWindow, TitleMenuTwoArrowsAndEsc) {
    RealGame g;
    ASSERT_TRUE(g.ready()) << "Xvfb did not start";
    g.start();
    ASSERT_NE(g.waitForWindow(), 0u) << g.output("stderr.txt");
    // The title takes 2.65 s; keys typed meanwhile would wait for the menu anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_GT(lineWhite(g, 1), 0);
    g.keys("Down Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(lineWhite(g, 1), 0);
    EXPECT_GT(lineGreen(g, 1), 0);
    EXPECT_GT(lineWhite(g, 3), 0) << "STAR is highlighted";
    EXPECT_EQ(lineGreen(g, 3), 0);
    EXPECT_GT(g.count(20, 450, 272, 16, kWhite), 0) << "the Esc hint";
    EXPECT_GT(g.count(280, 80, 360, 210, kWhite), 0) << "the score table";
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0);
    EXPECT_EQ(g.output(), "Thanks for playing ZUZU II v.2.0 ! Says Tirpana\n");
}

TEST(RealWindow, ClosingTheWindowEndsTheGameLikeEsc) {
    RealGame g;
    ASSERT_TRUE(g.ready());
    g.start();
    ASSERT_NE(g.waitForWindow(), 0u) << g.output("stderr.txt");
    g.closeWindow();
    EXPECT_EQ(g.waitForExit(), 0);
    EXPECT_EQ(g.output(), "Thanks for playing ZUZU II v.2.0 ! Says Tirpana\n");
}

TEST(RealWindow, SigtermEndsTheGameLikeEsc) {
    RealGame g;
    ASSERT_TRUE(g.ready());
    g.start();
    ASSERT_NE(g.waitForWindow(), 0u);
    g.signal(SIGTERM);
    EXPECT_EQ(g.waitForExit(), 0);
    EXPECT_EQ(g.output(), "Thanks for playing ZUZU II v.2.0 ! Says Tirpana\n");
}

TEST(RealWindow, NoDisplayIsOneLineOnStandardErrorAndExitCode1) {
    RealGame g;
    g.start({}, {"DISPLAY=:999"});
    EXPECT_EQ(g.waitForExit(), 1);
    const std::string err = g.output("stderr.txt");
    EXPECT_NE(err.find("display"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
