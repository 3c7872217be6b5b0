#include "input/keyboard.h"

#include "headless_game.h"
#include "platform/scancodes.h"

namespace {

class KeyboardTest : public HeadlessGame {};

TEST_F(KeyboardTest, MakeAndBreakBytesSetAndClearEntries) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<int> held;
    };
    const Case cases[] = {
        {{72, 75}, {72, 75}},                  // up and left together
        {{72, 75, 72 + 128}, {75}},            // up let go
        {{224, 72}, {72}},                     // grey up: 224 clears 96, 72 is up
        {{97, 96, 224, 225}, {}},              // the prefixes clear entries 96 and 97
        {{122, 126, 127, 250, 254, 255}, {}},  // keyboard replies clear 122, 126, 127
        {{0}, {0}},                            // a 0 byte sets entry 0
        {{48, 48, 48}, {48}},                  // key repeat: repeated make codes
    };
    for (const Case& c : cases) {
        clearKeyStateTable();
        for (uint8_t b : c.bytes) onKeyboardInterrupt(b);
        std::vector<int> held;
        for (int k = 0; k < kKeyTableSize; ++k)
            if (KeyStateTable[k].load() == 1) held.push_back(k);
        EXPECT_EQ(held, c.held);
        EXPECT_EQ(KeyStateTable[128].load(), 0) << "no byte sets entry 128";
    }
}

TEST_F(KeyboardTest, AnyKeyHeldLooksAtEntries1To128Only) {
    EXPECT_FALSE(anyKeyHeld());
    onKeyboardInterrupt(0);
    EXPECT_FALSE(anyKeyHeld());
    onKeyboardInterrupt(127);
    EXPECT_TRUE(anyKeyHeld());
    onKeyboardInterrupt(255);
    EXPECT_FALSE(anyKeyHeld());
}

TEST_F(KeyboardTest, InstallTakesTheKeyboardAndClearsStaleEntriesRemoveGivesItBack) {
    onKeyboardInterrupt(1);  // Esc still held from the last race
    installKeyboardHandler();
    EXPECT_EQ(headless.keyboardHandler(), &onKeyboardInterrupt);
    EXPECT_FALSE(anyKeyHeld());
    headless.deliverKeyboardByte(80);
    EXPECT_TRUE(keyHeld(80));
    removeKeyboardHandler();
    EXPECT_EQ(headless.keyboardHandler(), nullptr);
    headless.deliverKeyboardByte(80 + 128);  // lost: nobody listens
    EXPECT_TRUE(keyHeld(80));
}

TEST(Set1Bytes, WhatEachKeySends) {
    // USB usages, which SDL's scancodes are.
    struct Case {
        const char* key;
        int usage;
        std::vector<uint8_t> press, release;
    };
    const Case cases[] = {
        {"A", 4, {0x1E}, {0x9E}},
        {"B", 5, {48}, {48 + 128}},
        {"Q", 20, {0x10}, {0x90}},
        {"Esc", 41, {1}, {129}},
        {"Enter", 40, {0x1C}, {0x9C}},
        {"grey Up", 82, {224, 72}, {224, 200}},
        {"grey Down", 81, {224, 80}, {224, 208}},
        {"grey Left", 80, {224, 75}, {224, 203}},
        {"grey Right", 79, {224, 77}, {224, 205}},
        {"keypad 8", 96, {72}, {200}},
        {"keypad 2", 90, {80}, {208}},
        {"keypad 4", 92, {75}, {203}},
        {"keypad 6", 94, {77}, {205}},
        {"keypad Enter", 88, {224, 0x1C}, {224, 0x9C}},
        {"right Ctrl", 228, {224, 0x1D}, {224, 0x9D}},
        {"left Shift", 225, {0x2A}, {0xAA}},
        {"F12", 69, {0x58}, {0xD8}},
        {"Pause", 72, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
        {"unknown", 300, {}, {}},
    };
    for (const Case& c : cases) {
        uint8_t out[6];
        int n = set1Bytes(c.usage, true, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.press) << c.key;
        n = set1Bytes(c.usage, false, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.release) << c.key;
    }
}

TEST(KeyReaderCodes, ExtendedKeysGiveZeroAndTheirScanCode) {
    struct Case {
        const char* key;
        int usage;
        bool numLock;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"Up", 82, false, {0, 72}},
        {"Down", 81, true, {0, 80}},
        {"Left", 80, false, {0, 75}},
        {"Right", 79, false, {0, 77}},
        {"Home", 74, false, {0, 71}},
        {"Delete", 76, false, {0, 83}},
        {"F1", 58, false, {0, 59}},
        {"F12", 69, false, {0, 134}},
        {"Enter", 40, false, {13}},
        {"keypad Enter", 88, true, {13}},
        {"Esc", 41, false, {27}},
        {"Backspace", 42, false, {8}},
        {"keypad 8 without NumLock", 96, false, {0, 72}},
        {"keypad 8 with NumLock: text", 96, true, {}},
        {"a letter: text", 4, false, {}},
    };
    for (const Case& c : cases) {
        int out[2];
        const int n = dosKeyCodes(c.usage, c.numLock, out);
        EXPECT_EQ(std::vector<int>(out, out + n), c.codes) << c.key;
    }
}

TEST(HeldKeysTest, LosingFocusReleasesEveryHeldKey) {
    HeldKeys keys;
    keys.press(82);  // grey up
    keys.press(5);   // B
    keys.press(80);
    EXPECT_TRUE(keys.release(80));
    EXPECT_FALSE(keys.release(80)) << "a release without a press";
    std::vector<uint8_t> bytes;
    keys.releaseAll([&](uint8_t b) { bytes.push_back(b); });
    EXPECT_EQ(bytes, (std::vector<uint8_t>{48 + 128, 224, 72 + 128}));
    bytes.clear();
    keys.releaseAll([&](uint8_t b) { bytes.push_back(b); });
    EXPECT_TRUE(bytes.empty());
    // Through the table: nothing stays held.
    clearKeyStateTable();
    keys.press(82);
    onKeyboardInterrupt(224);
    onKeyboardInterrupt(72);
    keys.releaseAll(onKeyboardInterrupt);
    EXPECT_FALSE(anyKeyHeld());
}

}  // namespace
