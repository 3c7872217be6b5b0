// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/web/web_pad.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The standard mapping's numbers of the controls these tests press.
enum Standard {
    kA = 0,
    kB = 1,
    kX = 2,
    kY = 3,
    kLeftTrigger = 6,
    kRightTrigger = 7,
    kBack = 8,
    kStart = 9,
    kUp = 12,
    kDown = 13,
    kLeft = 14,
    kRight = 15
};

WebPadLook pad() {
    WebPadLook p;
    p.connected = true;
    p.standard = true;
    return p;
}

WebPadLook pressing(int button) {
    WebPadLook p = pad();
    p.pressed[button] = true;
    p.value[button] = 1;
    return p;
}

using Bytes = std::vector<uint8_t>;
using Codes = std::vector<int>;

// Each control gives what its key gives: set-1 bytes in a race, the key reader's
// codes outside one (with the screen's yes and no, here "c" and "q").
TEST(WebPads, EachControlGivesItsKeysBytesAndCodes) {
    struct Case {
        const char* name;
        int button;
        Bytes race;  // press, then release
        Codes reader;
    } cases[] = {
        {"A", kA, {0xE0, 0x48, 0xE0, 0xC8}, {'c'}},
        {"B", kB, {0xE0, 0x50, 0xE0, 0xD0}, {'q'}},
        {"X", kX, {}, {}},
        {"Y", kY, {0x30, 0xB0}, {}},
        {"Back", kBack, {0x01, 0x81}, {27}},
        {"Start", kStart, {}, {13}},
        {"Up", kUp, {}, {0, 72}},
        {"Down", kDown, {}, {0, 80}},
        {"Left", kLeft, {0xE0, 0x4B, 0xE0, 0xCB}, {}},
        {"Right", kRight, {0xE0, 0x4D, 0xE0, 0xCD}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebPads racing;
        Bytes bytes = racing.look(0, pressing(c.button), true, 0, 0).bytes;
        const Bytes up = racing.look(0, pad(), true, 0, 0).bytes;
        bytes.insert(bytes.end(), up.begin(), up.end());
        EXPECT_EQ(bytes, c.race);

        WebPads menu;
        const PadOutput down = menu.look(0, pressing(c.button), false, 'c', 'q');
        EXPECT_EQ(down.codes, c.reader);
        EXPECT_TRUE(down.bytes.empty());
        EXPECT_TRUE(menu.look(0, pad(), false, 'c', 'q').codes.empty());
    }
}

// A held control is one press however often the page looks at it.
TEST(WebPads, AHeldButtonPressesOnce) {
    WebPads pads;
    EXPECT_EQ(pads.look(0, pressing(kA), true, 0, 0).bytes, (Bytes{0xE0, 0x48}));
    EXPECT_TRUE(pads.look(0, pressing(kA), true, 0, 0).bytes.empty());
    EXPECT_TRUE(pads.look(0, pressing(kStart), false, 13, 27).codes == Codes{13});
    EXPECT_TRUE(pads.look(0, pressing(kStart), false, 13, 27).codes.empty());
}

// The triggers' travel and the stick's sides count past the dead zone (25 %).
TEST(WebPads, TriggersAndTheStickCountPastTheDeadZone) {
    struct Case {
        const char* name;
        bool trigger;  // else the stick's x
        int index;
        double below, past;
        Bytes make;
    } cases[] = {
        {"RightTrigger", true, kRightTrigger, 0.24, 0.26, {0xE0, 0x48}},
        {"LeftTrigger", true, kLeftTrigger, 0.24, 0.26, {0xE0, 0x50}},
        {"StickLeft", false, 0, -0.24, -0.26, {0xE0, 0x4B}},
        {"StickRight", false, 0, 0.24, 0.26, {0xE0, 0x4D}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebPads pads;
        WebPadLook p = pad();
        (c.trigger ? p.value[c.index] : p.axes[c.index]) = c.below;
        EXPECT_TRUE(pads.look(0, p, true, 0, 0).bytes.empty());
        (c.trigger ? p.value[c.index] : p.axes[c.index]) = c.past;
        EXPECT_EQ(pads.look(0, p, true, 0, 0).bytes, c.make);
        Bytes release = c.make;
        release.back() |= 0x80;
        EXPECT_EQ(pads.look(0, pad(), true, 0, 0).bytes, release);
    }
}

// A pad that goes away, or shows no standard mapping, lets go of what it held;
// a second pad holding the same key keeps it held.
TEST(WebPads, APadThatGoesAwayLetsGo) {
    WebPads pads;
    pads.look(0, pressing(kA), true, 0, 0);
    pads.look(1, pressing(kLeft), true, 0, 0);
    WebPadLook odd = pressing(kLeft);
    odd.standard = false;
    EXPECT_EQ(pads.look(1, odd, true, 0, 0).bytes, (Bytes{0xE0, 0xCB}));
    pads.look(2, pressing(kRightTrigger), true, 0, 0);
    EXPECT_TRUE(pads.look(0, WebPadLook{}, true, 0, 0).bytes.empty());  // pad 2 still holds it
    EXPECT_EQ(pads.look(2, WebPadLook{}, true, 0, 0).bytes, (Bytes{0xE0, 0xC8}));
}

// Any button that goes down is counted, also one that means nothing here.
TEST(WebPads, EveryPressIsCounted) {
    WebPads pads;
    int pressed = 0;
    pads.look(0, pressing(kX), false, 0, 0, &pressed);
    pads.look(0, pressing(kX), false, 0, 0, &pressed);
    EXPECT_EQ(pressed, 1);
    pads.look(0, pad(), false, 0, 0, &pressed);
    pads.look(0, pressing(kB), false, 0, 0, &pressed);
    EXPECT_EQ(pressed, 2);
}

// A race started with a control held presses it for the race's clear table.
TEST(WebPads, ARaceStartsWithWhatIsHeld) {
    WebPads pads;
    pads.look(0, pressing(kRight), false, 13, 27);
    EXPECT_EQ(pads.raceStarted().bytes, (Bytes{0xE0, 0x4D}));
    EXPECT_EQ(pads.releaseAll(true).bytes, (Bytes{0xE0, 0xCD}));
}

}  // namespace
