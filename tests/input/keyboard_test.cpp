// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/keyboard.h"

#include "headless_game.h"
#include "pc/scancodes.h"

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
        {{0, 5, 128}, {5}},                    // 128 is the break of 0, no make code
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

// The table is looked at several entries at a time: each entry on its own, next
// to a neighbour that holds another value, answers as a look at that entry alone.
TEST_F(KeyboardTest, AnyKeyHeldSeesEachEntryAndOnlyTheValue1) {
    for (int k = 0; k < kKeyTableSize; ++k) {
        for (uint8_t value : {uint8_t{1}, uint8_t{2}, uint8_t{0x81}}) {
            clearKeyStateTable();
            KeyStateTable[k].store(value);
            if (k + 1 < kKeyTableSize) KeyStateTable[k + 1].store(0x80);
            EXPECT_EQ(anyKeyHeld(), k >= 1 && value == 1) << "entry " << k << " = " << int(value);
        }
    }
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

constexpr KeyMods kNone{};
constexpr KeyMods kShift{true, false, false, false, false};
constexpr KeyMods kCtrl{false, true, false, false, false};
constexpr KeyMods kAlt{false, false, true, false, false};
constexpr KeyMods kCtrlAlt{false, true, true, false, false};
constexpr KeyMods kNum{false, false, false, false, true};
constexpr KeyMods kShiftNum{true, false, false, false, true};
constexpr KeyMods kCaps{false, false, false, true, false};
constexpr KeyMods kAltGr{false, false, false, false, false, true};

TEST(KeyReaderCodes, WhatTheBiosGivesForAKey) {
    struct Case {
        const char* key;
        int usage;
        KeyMods mods;
        std::vector<int> codes;
        bool text;
    };
    const Case cases[] = {
        {"Up", 82, kNone, {0, 72}, false},
        {"Down with NumLock", 81, kNum, {0, 80}, false},
        {"Home", 74, kNone, {0, 71}, false},
        {"Delete", 76, kNone, {0, 83}, false},
        {"F1", 58, kNone, {0, 59}, false},
        {"Shift+F1", 58, kShift, {0, 84}, false},
        {"Shift+F10", 67, kShift, {0, 93}, false},
        {"Ctrl+F1", 58, kCtrl, {0, 94}, false},
        {"Ctrl+F10", 67, kCtrl, {0, 103}, false},
        {"Alt+F1", 58, kAlt, {0, 104}, false},
        {"Alt+F10", 67, kAlt, {0, 113}, false},
        {"F12", 69, kNone, {0, 134}, false},
        {"Alt+F12", 69, kAlt, {0, 140}, false},
        {"Enter", 40, kNone, {13}, false},
        {"Ctrl+Enter", 40, kCtrl, {10}, false},
        {"keypad Enter", 88, kNum, {13}, false},
        {"Esc", 41, kNone, {27}, false},
        {"Backspace", 42, kNone, {8}, false},
        {"Ctrl+Backspace", 42, kCtrl, {127}, false},
        {"Tab", 43, kNone, {9}, false},
        {"Shift+Tab", 43, kShift, {0, 15}, false},
        {"Alt+Q", 20, kAlt, {0, 16}, false},
        {"Alt+C", 6, kAlt, {0, 46}, false},
        {"AltGr+Q: what the layout types", 20, kAltGr, {}, true},
        {"Ctrl+Alt+Q: Alt first", 20, kCtrlAlt, {0, 16}, false},
        {"Ctrl+A", 4, kCtrl, {1}, false},
        {"Ctrl+Q", 20, kCtrl, {17}, false},
        {"Ctrl+Z", 29, kCtrl, {26}, false},
        {"Alt+1", 30, kAlt, {0, 120}, false},
        {"Alt+0", 39, kAlt, {0, 129}, false},
        {"Alt+=", 46, kAlt, {0, 131}, false},
        {"Ctrl+2", 31, kCtrl, {0, 3}, false},
        {"Ctrl+6", 35, kCtrl, {30}, false},
        {"Ctrl+[", 47, kCtrl, {27}, false},
        {"Ctrl+Left", 80, kCtrl, {0, 115}, false},
        {"Ctrl+PgUp", 75, kCtrl, {0, 132}, false},
        {"Alt+Space", 44, kAlt, {32}, false},
        {"keypad 8", 96, kNone, {0, 72}, false},
        {"keypad 8 with NumLock: text", 96, kNum, {}, true},
        {"keypad 8 with Shift: text", 96, kShift, {}, true},
        {"keypad 8 with Shift and NumLock", 96, kShiftNum, {0, 72}, false},
        {"keypad 5", 93, kNone, {}, false},
        {"Ctrl+keypad 7", 95, kCtrl, {0, 119}, false},
        {"a letter: text", 4, kNone, {}, true},
        {"a letter with Shift: text", 4, kShift, {}, true},
        {"a letter with CapsLock: text", 20, kCaps, {}, true},
        {"Ctrl+;: nothing", 51, kCtrl, {}, false},
        {"Alt+Esc: nothing", 41, kAlt, {}, false},
        {"a key the table lacks: text", 135, kNone, {}, true},
        {"a key the table lacks, with Alt", 135, kAlt, {}, false},
    };
    for (const Case& c : cases) {
        const BiosKeys k = biosKeys(c.usage, c.mods);
        EXPECT_EQ(std::vector<int>(k.codes, k.codes + k.count), c.codes) << c.key;
        EXPECT_EQ(k.text, c.text) << c.key;
    }
}

// Whole rows of the BIOS table against the scan codes the keys send.
TEST(KeyReaderCodes, CombinationsFollowTheKeysScanCodes) {
    for (int usage = 4; usage <= 29; ++usage) {  // A..Z
        const BiosKeys ctrl = biosKeys(usage, kCtrl), alt = biosKeys(usage, kAlt);
        EXPECT_EQ(std::vector<int>(ctrl.codes, ctrl.codes + ctrl.count),
                  std::vector<int>{usage - 3});
        EXPECT_EQ(std::vector<int>(alt.codes, alt.codes + alt.count),
                  (std::vector<int>{0, set1FromUsage(usage).code}));
    }
    const int digitsAndSigns[] = {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 45, 46};
    for (int i = 0; i < 12; ++i) {
        const BiosKeys k = biosKeys(digitsAndSigns[i], kAlt);
        EXPECT_EQ(std::vector<int>(k.codes, k.codes + k.count), (std::vector<int>{0, 120 + i}));
    }
    for (int i = 0; i < 10; ++i)  // F1..F10
        for (auto [mods, base] : {std::pair{kNone, 59}, {kShift, 84}, {kCtrl, 94}, {kAlt, 104}}) {
            const BiosKeys k = biosKeys(58 + i, mods);
            EXPECT_EQ(std::vector<int>(k.codes, k.codes + k.count),
                      (std::vector<int>{0, base + i}));
        }
}

// A step of a key script: a key going down or up, during a race or not.
struct Step {
    int usage;
    bool press;
    KeyMods mods = {};
    bool race = true;
    bool repeat = false;
};

// The lock keys as a race sets them back.
struct Locks {
    bool caps, num, scroll = false;
    bool operator==(const Locks&) const = default;
};

struct Routed {
    std::vector<uint8_t> bytes;  // to the race's table
    std::vector<int> codes;      // to the key reader
    int toggles = 0;
    int screenshots = 0;
    std::vector<Locks> locks;  // set back
};

Routed routeAll(KeyRouter& router, const std::vector<Step>& steps) {
    Routed out;
    for (const Step& s : steps) {
        const KeyRoute r = router.route({s.usage, s.press, s.repeat, s.mods}, s.race);
        out.bytes.insert(out.bytes.end(), r.bytes, r.bytes + r.byteCount);
        out.codes.insert(out.codes.end(), r.codes, r.codes + r.codeCount);
        out.toggles += r.fullscreen;
        out.screenshots += r.screenshot;
        if (r.setLocks) out.locks.push_back({r.capsLock, r.numLock, r.scrollLock});
    }
    return out;
}

constexpr int kLAlt = 226, kRAlt = 230, kEnter = 40, kKpEnter = 88, kCapsLock = 57, kNumLock = 83,
              kScrollLock = 71, kF12 = 69;

// What one key press gives the key reader: codes, or the character the layout
// types for it, or nothing; Alt+Enter is the window's.
struct Gives {
    std::vector<int> codes;
    bool text = false;
    bool window = false;
};
const Gives kTyped{{}, true}, kNothing{}, kWindow{{}, false, true};

void expectGives(int usage, const KeyMods& mods, const Gives& want, const std::string& name) {
    KeyRouter router;
    const Routed got = routeAll(router, {{usage, true, mods, false}});
    EXPECT_EQ(got.codes, want.codes) << name;
    EXPECT_EQ(got.toggles, want.window ? 1 : 0) << name;
    if (!want.window) {
        EXPECT_EQ(router.textCounts(), want.text) << name;
    }
}

// The edges of the BIOS table, through the key reader's own path: every key of
// the keypad with NumLock off and on, with Shift (which turns NumLock over), with
// Ctrl and with Alt, and every modifier with Enter, Backspace, Tab and Esc.
TEST(KeyReaderCodes, TheKeypadWithNumLockOffAndOnAndEveryModifier) {
    struct Row {
        const char* key;
        int usage;
        Gives alone, numLock, shift, shiftNumLock, ctrl, alt;
    };
    const Row rows[] = {
        {"1 End", 89, {{0, 79}}, kTyped, kTyped, {{0, 79}}, {{0, 117}}, kNothing},
        {"2 Down", 90, {{0, 80}}, kTyped, kTyped, {{0, 80}}, kNothing, kNothing},
        {"3 PgDn", 91, {{0, 81}}, kTyped, kTyped, {{0, 81}}, {{0, 118}}, kNothing},
        {"4 Left", 92, {{0, 75}}, kTyped, kTyped, {{0, 75}}, {{0, 115}}, kNothing},
        {"5", 93, kNothing, kTyped, kTyped, kNothing, kNothing, kNothing},
        {"6 Right", 94, {{0, 77}}, kTyped, kTyped, {{0, 77}}, {{0, 116}}, kNothing},
        {"7 Home", 95, {{0, 71}}, kTyped, kTyped, {{0, 71}}, {{0, 119}}, kNothing},
        {"8 Up", 96, {{0, 72}}, kTyped, kTyped, {{0, 72}}, kNothing, kNothing},
        {"9 PgUp", 97, {{0, 73}}, kTyped, kTyped, {{0, 73}}, {{0, 132}}, kNothing},
        {"0 Ins", 98, {{0, 82}}, kTyped, kTyped, {{0, 82}}, kNothing, kNothing},
        {". Del", 99, {{0, 83}}, kTyped, kTyped, {{0, 83}}, kNothing, kNothing},
        {"/", 84, kTyped, kTyped, kTyped, kTyped, kNothing, kNothing},
        {"*", 85, kTyped, kTyped, kTyped, kTyped, kNothing, kNothing},
        {"-", 86, kTyped, kTyped, kTyped, kTyped, kNothing, kNothing},
        {"+", 87, kTyped, kTyped, kTyped, kTyped, kNothing, kNothing},
        {"Enter", 88, {{13}}, {{13}}, {{13}}, {{13}}, {{10}}, kWindow},
    };
    for (const Row& r : rows) {
        const std::string key = std::string("keypad ") + r.key;
        expectGives(r.usage, kNone, r.alone, key);
        expectGives(r.usage, kNum, r.numLock, key + " with NumLock");
        expectGives(r.usage, kShift, r.shift, key + " with Shift");
        expectGives(r.usage, kShiftNum, r.shiftNumLock, key + " with Shift and NumLock");
        expectGives(r.usage, kCtrl, r.ctrl, key + " with Ctrl");
        expectGives(r.usage, kAlt, r.alt, key + " with Alt");
    }
}

TEST(KeyReaderCodes, EnterBackspaceTabAndEscWithEveryModifier) {
    constexpr KeyMods kShiftCaps{true, false, false, true, false};
    struct Row {
        const char* key;
        int usage;
        Gives alone, shift, ctrl, alt, capsLock, shiftCapsLock, numLock;
    };
    const Row rows[] = {
        {"Enter", 40, {{13}}, {{13}}, {{10}}, kWindow, {{13}}, {{13}}, {{13}}},
        {"keypad Enter", 88, {{13}}, {{13}}, {{10}}, kWindow, {{13}}, {{13}}, {{13}}},
        {"Backspace", 42, {{8}}, {{8}}, {{127}}, kNothing, {{8}}, {{8}}, {{8}}},
        {"Tab", 43, {{9}}, {{0, 15}}, kNothing, kNothing, {{9}}, {{0, 15}}, {{9}}},
        {"Esc", 41, {{27}}, {{27}}, {{27}}, kNothing, {{27}}, {{27}}, {{27}}},
    };
    for (const Row& r : rows) {
        const std::string key = r.key;
        expectGives(r.usage, kNone, r.alone, key);
        expectGives(r.usage, kShift, r.shift, key + " with Shift");
        expectGives(r.usage, kCtrl, r.ctrl, key + " with Ctrl");
        expectGives(r.usage, kAlt, r.alt, key + " with Alt");
        expectGives(r.usage, kCaps, r.capsLock, key + " with CapsLock");
        expectGives(r.usage, kShiftCaps, r.shiftCapsLock, key + " with Shift and CapsLock");
        expectGives(r.usage, kNum, r.numLock, key + " with NumLock");
    }
}

// The function-key row as the race's handler and the key reader get it, alone and
// with each modifier: F11 has its codes apart from F1 to F10's, and F12 is the
// window's (its picture), which neither ever hears of.
TEST(KeyReaderCodes, TheFunctionKeyRowWithEveryModifier) {
    struct Row {
        const char* key;
        int usage;
        uint8_t make;
        int alone, shift, ctrl, alt;  // the scan code after the 0
    };
    const Row rows[] = {
        {"F1", 58, 0x3B, 59, 84, 94, 104},     {"F2", 59, 0x3C, 60, 85, 95, 105},
        {"F3", 60, 0x3D, 61, 86, 96, 106},     {"F4", 61, 0x3E, 62, 87, 97, 107},
        {"F5", 62, 0x3F, 63, 88, 98, 108},     {"F6", 63, 0x40, 64, 89, 99, 109},
        {"F7", 64, 0x41, 65, 90, 100, 110},    {"F8", 65, 0x42, 66, 91, 101, 111},
        {"F9", 66, 0x43, 67, 92, 102, 112},    {"F10", 67, 0x44, 68, 93, 103, 113},
        {"F11", 68, 0x57, 133, 135, 137, 139},
    };
    for (const Row& r : rows) {
        for (const auto& [mods, code] :
             {std::pair{kNone, r.alone}, {kShift, r.shift}, {kCtrl, r.ctrl}, {kAlt, r.alt}}) {
            KeyRouter router;
            const Routed got = routeAll(router, {{r.usage, true, mods, false}});
            EXPECT_EQ(got.codes, (std::vector<int>{0, code}))
                << r.key << " shift " << mods.shift << " ctrl " << mods.ctrl << " alt " << mods.alt;
            EXPECT_FALSE(router.textCounts()) << r.key;
        }
        KeyRouter router;
        EXPECT_EQ(routeAll(router, {{r.usage, true}, {r.usage, false}}).bytes,
                  (std::vector<uint8_t>{r.make, uint8_t(r.make | 0x80)}))
            << r.key << " in a race";
    }
    for (const KeyMods& mods : {kNone, kShift, kCtrl, kAlt})
        for (const bool race : {false, true}) {
            KeyRouter router;
            const Routed got = routeAll(router, {{69, true, mods, race}, {69, false, mods, race}});
            EXPECT_TRUE(got.codes.empty() && got.bytes.empty()) << "F12, race " << race;
        }
}

TEST(KeyRouterTest, AltEnterIsTheWindowsAndNeverReachesTheRace) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<uint8_t> bytes;
        int toggles;
    };
    const Case cases[] = {
        {"Alt+Enter",
         {{kLAlt, true, kAlt}, {kEnter, true, kAlt}, {kEnter, false, kAlt}, {kLAlt, false}},
         {},
         1},
        {"right Alt and keypad Enter",
         {{kRAlt, true, kAlt}, {kKpEnter, true, kAlt}, {kRAlt, false}, {kKpEnter, false}},
         {},
         1},
        {"AltGr and Enter",
         {{kRAlt, true, kAltGr}, {kEnter, true, kAltGr}, {kEnter, false, kAltGr}, {kRAlt, false}},
         {},
         1},
        {"Enter repeating with Alt held",
         {{kLAlt, true, kAlt},
          {kEnter, true, kAlt},
          {kEnter, true, kAlt, true, true},
          {kEnter, true, kAlt, true, true},
          {kEnter, false, kAlt},
          {kLAlt, false}},
         {},
         1},
        {"Alt let go first, Enter repeating after it",
         {{kLAlt, true, kAlt},
          {kEnter, true, kAlt},
          {kLAlt, false},
          {kEnter, true, kNone, true, true},
          {kEnter, false}},
         {},
         1},
        {"Enter held before Alt is the race's",
         {{kEnter, true},
          {kLAlt, true, kAlt},
          {kEnter, true, kAlt, true, true},
          {kEnter, false, kAlt},
          {kLAlt, false}},
         {0x1C, 0x9C},
         0},
        {"Alt with an arrow: the arrow only",
         {{kLAlt, true, kAlt}, {80, true, kAlt}, {80, false, kAlt}, {kLAlt, false}},
         {224, 75, 224, 75 + 128},
         0},
        {"Alt+Enter at the key reader",
         {{kLAlt, true, kAlt, false}, {kEnter, true, kAlt, false}, {kEnter, false, kAlt, true}},
         {},
         1},
    };
    for (const Case& c : cases) {
        KeyRouter router;
        const Routed r = routeAll(router, c.steps);
        EXPECT_EQ(r.bytes, c.bytes) << c.name;
        EXPECT_EQ(r.toggles, c.toggles) << c.name;
        EXPECT_TRUE(r.codes.empty()) << c.name;
        // And through the race's own table: nothing of Alt or Enter is held.
        clearKeyStateTable();
        for (uint8_t b : r.bytes) onKeyboardInterrupt(b);
        EXPECT_EQ(keyHeld(28) + keyHeld(56), 0) << c.name;
    }
}

TEST(KeyRouterTest, LosingFocusInAnAltEnterLeavesNothingBehind) {
    KeyRouter router;
    routeAll(router, {{kLAlt, true, kAlt}, {kEnter, true, kAlt}});
    std::vector<uint8_t> bytes;
    router.releaseAll([&](uint8_t b) { bytes.push_back(b); });
    EXPECT_TRUE(bytes.empty());
    // The next Enter is an ordinary key again.
    EXPECT_EQ(routeAll(router, {{kEnter, true}, {kEnter, false}}).bytes,
              (std::vector<uint8_t>{0x1C, 0x9C}));
}

TEST(KeyRouterTest, TheKeyReaderHasTheBiosCodesAndNoTextBesideThem) {
    KeyRouter router;
    EXPECT_EQ(routeAll(router, {{kLAlt, true, kAlt, false}, {20, true, kAlt, false}}).codes,
              (std::vector<int>{0, 16}));
    EXPECT_FALSE(router.textCounts()) << "the \"q\" the layout types is not the key's";
    routeAll(router, {{20, false, kAlt, false}, {kLAlt, false, kNone, false}});
    EXPECT_FALSE(router.textCounts()) << "letting keys go changes nothing";
    routeAll(router, {{225, true, kShift, false}});
    EXPECT_FALSE(router.textCounts()) << "nor does a modifier going down";
    EXPECT_TRUE(routeAll(router, {{6, true, kShift, false}}).codes.empty());
    EXPECT_TRUE(router.textCounts()) << "Shift+C types its text";
    EXPECT_EQ(routeAll(router, {{20, true, kCtrl, false}}).codes, std::vector<int>{17});
    EXPECT_FALSE(router.textCounts());
    EXPECT_TRUE(routeAll(router, {{20, true, kAlt}}).codes.empty()) << "nothing during a race";
}

TEST(KeyRouterTest, ALockKeyPressedInARaceIsUndoneWhenLetGo) {
    const KeyMods capsOn{false, false, false, true, false};
    const KeyMods numOn = kNum;
    const KeyMods bothOn{false, false, false, true, true};
    const KeyMods scrollOn{false, false, false, false, false, false, true};
    const KeyMods numAndScrollOn{false, false, false, false, true, false, true};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Locks> locks;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"CapsLock in a race",
         {{4, true, kNone, false}, {kCapsLock, true, capsOn}, {kCapsLock, false, capsOn}},
         {{false, false}},
         {0x3A, 0xBA}},
        {"NumLock in a race, on before it",
         {{4, true, numOn, false}, {kNumLock, true, kNone}, {kNumLock, false, kNone}},
         {{false, true}},
         {0x45, 0xC5}},
        {"CapsLock twice in a race",
         {{4, true, kNone, false},
          {kCapsLock, true, capsOn},
          {kCapsLock, false, capsOn},
          {kCapsLock, true, capsOn},
          {kCapsLock, false, capsOn}},
         {{false, false}, {false, false}},
         {0x3A, 0xBA, 0x3A, 0xBA}},
        {"CapsLock held past the race's end",
         {{4, true, numOn, false},
          {kCapsLock, true, bothOn},
          {96, true, bothOn, false},
          {kCapsLock, false, bothOn, false}},
         {{false, true}},
         {0x3A}},
        {"CapsLock at the key reader is the player's",
         {{kCapsLock, true, capsOn, false}, {kCapsLock, false, capsOn, false}},
         {},
         {}},
        {"no key seen before the race",
         {{kCapsLock, true, capsOn}, {kCapsLock, false, capsOn}},
         {{false, false}},
         {0x3A, 0xBA}},
        {"ScrollLock in a race",
         {{4, true, kNone, false}, {kScrollLock, true, scrollOn}, {kScrollLock, false, scrollOn}},
         {{false, false, false}},
         {0x46, 0xC6}},
        {"ScrollLock in a race, on before it, with NumLock on",
         {{4, true, numAndScrollOn, false},
          {kScrollLock, true, numOn},
          {kScrollLock, false, numOn}},
         {{false, true, true}},
         {0x46, 0xC6}},
        {"ScrollLock with no key seen before the race",
         {{kScrollLock, true, scrollOn}, {kScrollLock, false, scrollOn}},
         {{false, false, false}},
         {0x46, 0xC6}},
        {"ScrollLock at the key reader is the player's",
         {{kScrollLock, true, scrollOn, false}, {kScrollLock, false, scrollOn, false}},
         {},
         {}},
    };
    for (const Case& c : cases) {
        KeyRouter router;
        const Routed r = routeAll(router, c.steps);
        EXPECT_EQ(r.locks, c.locks) << c.name;
        EXPECT_EQ(r.bytes, c.bytes) << c.name;
    }
    // Keypad 8 after a race in which NumLock was pressed still moves.
    KeyRouter router;
    const Routed r = routeAll(router, {{4, true, kNone, false},
                                       {kNumLock, true, numOn},
                                       {kNumLock, false, numOn},
                                       {96, true, kNone, false}});
    EXPECT_EQ(r.codes, (std::vector<int>{0, 72}));
}

// Like Alt+Enter, F12 is the window's: it asks for a picture once per press, and
// nothing of it reaches the race or the key reader, whatever is held with it.
TEST(KeyRouterTest, F12IsTheWindowsAndNeverReachesTheGame) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int screenshots;
        std::vector<uint8_t> bytes;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"F12 in a race", {{kF12, true}, {kF12, false}}, 1, {}, {}},
        {"F12 at the key reader",
         {{kF12, true, kNone, false}, {kF12, false, kNone, false}},
         1,
         {},
         {}},
        {"F12 held, repeating",
         {{kF12, true, kNone, false},
          {kF12, true, kNone, false, true},
          {kF12, true, kNone, false, true},
          {kF12, false, kNone, false}},
         1,
         {},
         {}},
        {"Alt+F12 and Shift+F12",
         {{kF12, true, kAlt, false}, {kF12, false, kAlt, false}, {kF12, true, kShift, false}},
         2,
         {},
         {}},
        {"pressed at the key reader, let go in the race",
         {{kF12, true, kNone, false}, {kF12, false}},
         1,
         {},
         {}},
        {"an arrow held through it still moves",
         {{82, true}, {kF12, true}, {kF12, false}, {82, false}},
         1,
         {224, 72, 224, 72 + 128},
         {}},
    };
    for (const Case& c : cases) {
        KeyRouter router;
        const Routed r = routeAll(router, c.steps);
        EXPECT_EQ(r.screenshots, c.screenshots) << c.name;
        EXPECT_EQ(r.bytes, c.bytes) << c.name;
        EXPECT_EQ(r.codes, c.codes) << c.name;
        EXPECT_EQ(r.toggles, 0) << c.name;
    }
    // Losing the window in the middle leaves nothing of it held.
    KeyRouter router;
    routeAll(router, {{kF12, true}});
    std::vector<uint8_t> bytes;
    router.releaseAll([&](uint8_t b) { bytes.push_back(b); });
    EXPECT_TRUE(bytes.empty());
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
