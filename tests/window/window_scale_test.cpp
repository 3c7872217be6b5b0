// SPDX-License-Identifier: GPL-3.0-or-later
#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include "game_files.h"
#include "real_game.h"

namespace {

struct ScaleCase {
    std::string name;
    std::string screen;
    const char* zuzuScale;  // nullptr: not set at all
    int width, height;
    bool complains;  // one line on stderr about ZUZU_SCALE
    // The desktop's work area as a window manager with a panel sets it on the root
    // window (_NET_WORKAREA: x, y, width, height); none when empty.
    std::vector<long> workArea = {};
};

// What a window manager does for a panel: the area left for windows, on the root.
void setWorkArea(const std::string& displayName, const std::vector<long>& area) {
    Display* d = XOpenDisplay(displayName.c_str());
    ASSERT_NE(d, nullptr);
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(area.data()),
                    int(area.size()));
    XSync(d, False);
    XCloseDisplay(d);
}

void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.name << ": screen " << c.screen;
    if (c.zuzuScale) *os << ", ZUZU_SCALE=\"" << c.zuzuScale << "\"";
}

class WindowScale : public ::testing::TestWithParam<ScaleCase> {};

// Under Xvfb there is no window manager, so the desktop's usable area is the
// screen, unless a case sets the work area a window manager with a panel would.
TEST_P(WindowScale, OpensAtTheLargestWholeScaleThatFitsUnlessToldOtherwise) {
    const ScaleCase& c = GetParam();
    RealGame g(c.screen);
    ASSERT_TRUE(g.ready());
    copyShippedFiles(g.dir);
    if (!c.workArea.empty()) setWorkArea(g.displayName, c.workArea);
    g.start({}, {c.zuzuScale ? std::string("ZUZU_SCALE=") + c.zuzuScale : "ZUZU_SCALE"});
    ASSERT_NE(g.waitForWindow(), 0u) << g.output("stderr.txt");
    EXPECT_EQ(g.windowSize(), std::make_pair(c.width, c.height));
    // The line comes before the window does.
    EXPECT_EQ(g.output("stderr.txt"),
              c.complains ? "zuzu: ZUZU_SCALE=" + std::string(c.zuzuScale) +
                                " is not a whole number from 1 to 16; using the largest scale "
                                "that fits\n"
                          : "");
}

INSTANTIATE_TEST_SUITE_P(
    RealWindow, WindowScale,
    ::testing::Values(
        ScaleCase{"Fits1920x1200", "1920x1200", nullptr, 1280, 960, false},
        ScaleCase{"Fits2560x1600", "2560x1600", nullptr, 1920, 1440, false},
        ScaleCase{"Fits3840x2160", "3840x2160", nullptr, 2560, 1920, false},
        ScaleCase{"SmallerThanTheGame", "600x400", nullptr, 640, 480, false},
        ScaleCase{"NarrowerThanTwice", "1279x1200", nullptr, 640, 480, false},
        ScaleCase{"ShorterThanTwice", "1920x959", nullptr, 640, 480, false},
        ScaleCase{"OneOnABigScreen", "2560x1600", "1", 640, 480, false},
        ScaleCase{"TwoOnASmallScreen", "800x600", "2", 1280, 960, false},
        ScaleCase{"EmptyIsNotSet", "1920x1200", "", 1280, 960, false},
        ScaleCase{"BadZero", "1920x1200", "0", 1280, 960, true},
        ScaleCase{"BadTrailingLetter", "1920x1200", "2x", 1280, 960, true},
        ScaleCase{"BadNegative", "1920x1200", "-2", 1280, 960, true},
        ScaleCase{"BadAbove16", "1920x1200", "17", 1280, 960, true},
        ScaleCase{"APanelAtTheBottom", "1920x1200", nullptr, 640, 480, false, {0, 0, 1920, 900}},
        ScaleCase{"APanelOnTheLeft", "1920x1200", nullptr, 640, 480, false, {700, 0, 1220, 1200}},
        ScaleCase{"APanelOnTop", "2560x1600", nullptr, 1280, 960, false, {0, 200, 2560, 1400}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
