// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "real_game.h"
// After the test framework: X11 defines None.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// The display's locked modifiers, as another client sees them.
unsigned lockedModifiers(const std::string& display, unsigned& numLock) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return ~0u;
    XkbStateRec state{};
    XkbGetState(d, XkbUseCoreKbd, &state);
    numLock = XkbKeysymToModifiers(d, XK_Num_Lock);
    XCloseDisplay(d);
    return state.locked_mods;
}

bool menuShown(RealGame& g) {
    return g.count(195, 11, 224, 16, kWhite) >= 50;
}
bool resultsShown(RealGame& g) {
    return g.count(100, 400, 416, 8, 0xFFFF55) >= 50;
}

// The race's handler stands in for the keyboard's own processing: lock keys
// pressed during a race leave the key reader as it was, and the BIOS's Alt and
// Ctrl combinations are no letters.
TEST(RealWindow, LockKeysInARaceAndCombinationsAtTheResults) {
    RealGame g;
    ASSERT_TRUE(g.ready());
    g.start();
    ASSERT_TRUE(g.toFirstRace());
    g.keys("Caps_Lock Num_Lock");
    ASSERT_TRUE(g.giveUpRace());
    unsigned numLock = 0;
    const unsigned locked = lockedModifiers(g.displayName, numLock);
    EXPECT_NE(numLock, 0u) << "NumLock is a modifier of this display";
    EXPECT_EQ(locked & (LockMask | numLock), 0u) << "the lights are as before the race";
    // Alt+Q gives 0 and 16, Ctrl+Q and Ctrl+C give 17 and 3: none of them is "q" or "c".
    g.keys("alt+q ctrl+q ctrl+c alt+c");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(resultsShown(g));
    EXPECT_FALSE(menuShown(g));
    g.keys("c");
    ASSERT_TRUE(g.waitForRace()) << "\"c\" races again";
    ASSERT_TRUE(g.giveUpRace());
    g.keys("q");
    ASSERT_TRUE(g.waitForMenu());
    // The keypad's 2 is still the down arrow.
    g.keys("KP_Down");
    EXPECT_TRUE(g.waitForPixels(50, 110, 160, 16, kWhite, 20)) << "the second track highlighted";
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0);
}

}  // namespace
