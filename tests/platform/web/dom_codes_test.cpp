// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/web/dom_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/scancodes.h"

namespace {

// From the browser's name of a key to the bytes the race's keyboard handler gets.
TEST(DomCodes, KeysReachTheRaceAsTheirSet1Bytes) {
    struct Case {
        const char* code;
        int usage;
        std::vector<uint8_t> make;
    };
    const Case cases[] = {
        {"ArrowUp", 82, {0xE0, 0x48}},
        {"ArrowDown", 81, {0xE0, 0x50}},
        {"ArrowLeft", 80, {0xE0, 0x4B}},
        {"ArrowRight", 79, {0xE0, 0x4D}},
        {"Numpad8", 96, {0x48}},
        {"Numpad2", 90, {0x50}},
        {"Numpad4", 92, {0x4B}},
        {"Numpad6", 94, {0x4D}},
        {"Escape", 41, {0x01}},
        {"KeyB", 5, {0x30}},
        {"KeyA", 4, {0x1E}},
        {"KeyZ", 29, {0x2C}},
        {"Digit1", 30, {0x02}},
        {"Digit0", 39, {0x0B}},
        {"Enter", 40, {0x1C}},
        {"NumpadEnter", 88, {0xE0, 0x1C}},
        {"Backspace", 42, {0x0E}},
        {"ControlRight", 228, {0xE0, 0x1D}},
        {"AltRight", 230, {0xE0, 0x38}},
        {"ShiftLeft", 225, {0x2A}},
        {"MetaLeft", 227, {0xE0, 0x5B}},
        {"OSLeft", 227, {0xE0, 0x5B}},
        {"IntlBackslash", 100, {0x56}},
        {"F12", 69, {0x58}},
    };
    for (const Case& c : cases) {
        const int usage = usageFromDomCode(c.code);
        EXPECT_EQ(usage, c.usage) << c.code;
        uint8_t bytes[6];
        const int n = set1Bytes(usage, true, bytes);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + n), c.make) << c.code;
    }
}

TEST(DomCodes, NamesThePcHasNoKeyForGiveNothing) {
    for (const char* code : {"", "Key", "KeyAA", "Keya", "Key1", "Digit", "DigitA", "Digit10",
                             "Lang1", "AudioVolumeUp", "arrowup", "Fn"})
        EXPECT_EQ(usageFromDomCode(code), 0) << '"' << code << '"';
}

// The page leaves the browser its own keys (F12 opens the developer tools), and
// F12 still never reaches the game.
TEST(DomCodes, TheBrowserKeepsItsOwnKeys) {
    struct Case {
        const char* code;
        bool ctrl, meta;
        bool keeps;
    };
    const Case cases[] = {
        {"F12", false, false, true},
        {"F11", false, false, true},
        {"F5", false, false, true},
        {"KeyR", true, false, true},
        {"KeyW", false, true, true},
        {"KeyR", false, false, false},
        {"F1", false, false, false},
        {"F10", false, false, false},
        {"ArrowUp", false, false, false},
        {"Escape", false, false, false},
        // Every Ctrl or Meta combination; every other key is the game's alone, so
        // that the arrows never scroll the page and Space never pages it down.
        {"KeyT", true, false, true},
        {"Digit1", true, false, true},
        {"KeyR", false, true, true},
        {"F5", true, false, true},
        {"ArrowUp", true, false, true},
        {"F4", false, false, false},
        {"F6", false, false, false},
        {"ArrowDown", false, false, false},
        {"ArrowLeft", false, false, false},
        {"ArrowRight", false, false, false},
        {"Space", false, false, false},
        {"Backspace", false, false, false},
        {"Tab", false, false, false},
        {"Enter", false, false, false},
        {"KeyB", false, false, false},
        {"Numpad8", false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(browserKeepsKey(usageFromDomCode(c.code), c.ctrl, c.meta), c.keeps)
            << c.code << (c.ctrl ? " with Ctrl" : "") << (c.meta ? " with Meta" : "");
    for (bool race : {false, true}) {
        KeyRouter router;
        const int f12 = usageFromDomCode("F12");
        const KeyRoute down = router.route({f12, true, false, {}}, race);
        const KeyRoute up = router.route({f12, false, false, {}}, race);
        EXPECT_EQ(down.byteCount + down.codeCount + up.byteCount + up.codeCount, 0)
            << (race ? "in a race" : "at the key reader");
    }
}

}  // namespace
