// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/scancodes.h"

namespace {

struct Entry {
    int usage;
    Set1Key key;
};

// USB HID keyboard usages (SDL_Scancode values) against set-1 make codes.
constexpr Entry kTable[] = {
    {4, {0x1E, false}},   {5, {0x30, false}},   {6, {0x2E, false}},
    {7, {0x20, false}},   {8, {0x12, false}},   {9, {0x21, false}},
    {10, {0x22, false}},  {11, {0x23, false}},  {12, {0x17, false}},
    {13, {0x24, false}},  {14, {0x25, false}},  {15, {0x26, false}},
    {16, {0x32, false}},  {17, {0x31, false}},  {18, {0x18, false}},
    {19, {0x19, false}},  {20, {0x10, false}},  {21, {0x13, false}},
    {22, {0x1F, false}},  {23, {0x14, false}},  {24, {0x16, false}},
    {25, {0x2F, false}},  {26, {0x11, false}},  {27, {0x2D, false}},
    {28, {0x15, false}},  {29, {0x2C, false}},  // A..Z
    {30, {0x02, false}},  {31, {0x03, false}},  {32, {0x04, false}},
    {33, {0x05, false}},  {34, {0x06, false}},  {35, {0x07, false}},
    {36, {0x08, false}},  {37, {0x09, false}},  {38, {0x0A, false}},
    {39, {0x0B, false}},  // 1..0
    {40, {0x1C, false}},  {41, {0x01, false}},  {42, {0x0E, false}},
    {43, {0x0F, false}},  {44, {0x39, false}},  {45, {0x0C, false}},
    {46, {0x0D, false}},  {47, {0x1A, false}},  {48, {0x1B, false}},
    {49, {0x2B, false}},  {50, {0x2B, false}},  {51, {0x27, false}},
    {52, {0x28, false}},  {53, {0x29, false}},  {54, {0x33, false}},
    {55, {0x34, false}},  {56, {0x35, false}},  {57, {0x3A, false}},  // CapsLock
    {58, {0x3B, false}},  {59, {0x3C, false}},  {60, {0x3D, false}},
    {61, {0x3E, false}},  {62, {0x3F, false}},  {63, {0x40, false}},
    {64, {0x41, false}},  {65, {0x42, false}},  {66, {0x43, false}},
    {67, {0x44, false}},  {68, {0x57, false}},  {69, {0x58, false}},  // F1..F12
    {70, {0x37, true}},   {71, {0x46, false}},                        // PrintScreen, ScrollLock
    {73, {0x52, true}},   {74, {0x47, true}},   {75, {0x49, true}},
    {76, {0x53, true}},   {77, {0x4F, true}},   {78, {0x51, true}},
    {79, {0x4D, true}},   {80, {0x4B, true}},   {81, {0x50, true}},
    {82, {0x48, true}},  // Insert..Up
    {83, {0x45, false}},  {84, {0x35, true}},   {85, {0x37, false}},
    {86, {0x4A, false}},  {87, {0x4E, false}},  {88, {0x1C, true}},  // NumLock..KP Enter
    {89, {0x4F, false}},  {90, {0x50, false}},  {91, {0x51, false}},
    {92, {0x4B, false}},  {93, {0x4C, false}},  {94, {0x4D, false}},
    {95, {0x47, false}},  {96, {0x48, false}},  {97, {0x49, false}},
    {98, {0x52, false}},  {99, {0x53, false}},  // KP 1..9, 0, .
    {100, {0x56, false}}, {101, {0x5D, true}},  // NonUS backslash, Menu
    {224, {0x1D, false}}, {225, {0x2A, false}}, {226, {0x38, false}},
    {227, {0x5B, true}},  {228, {0x1D, true}},  {229, {0x36, false}},
    {230, {0x38, true}},  {231, {0x5C, true}},
};

constexpr int kPauseUsage = 72;

}  // namespace

Set1Key set1FromUsage(int usage) {
    for (const Entry& e : kTable)
        if (e.usage == usage) return e.key;
    return {0, false};
}

int set1Bytes(int usage, bool press, uint8_t out[6]) {
    if (usage == kPauseUsage) {
        // Pause sends its whole make-and-break sequence on the press, nothing on release.
        if (!press) return 0;
        const uint8_t seq[6] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
        for (int i = 0; i < 6; ++i) out[i] = seq[i];
        return 6;
    }
    Set1Key k = set1FromUsage(usage);
    if (k.code == 0) return 0;
    int n = 0;
    if (k.extended) out[n++] = 0xE0;
    out[n++] = press ? k.code : static_cast<uint8_t>(k.code | 0x80);
    return n;
}

namespace {

// The BIOS's key words, scan code in the high byte and character in the low,
// for a key alone, with Shift, with Ctrl and with Alt. 0 gives nothing; kText is
// whatever character the layout types. A keypad key gives its Shift column when
// NumLock or Shift (not both) is on. Alt with keypad digits composing a
// character is not here.
constexpr uint16_t kText = 0xFFFF;
struct BiosRow {
    uint8_t usage;
    uint16_t normal, shift, ctrl, alt;
};
constexpr uint16_t kT = kText;
// clang-format off
constexpr BiosRow kBiosTable[] = {
    // A..Z: Ctrl gives 1..26, Alt 0 and the scan code.
    {4, kT, kT, 0x1E01, 0x1E00},  {5, kT, kT, 0x3002, 0x3000},  {6, kT, kT, 0x2E03, 0x2E00},
    {7, kT, kT, 0x2004, 0x2000},  {8, kT, kT, 0x1205, 0x1200},  {9, kT, kT, 0x2106, 0x2100},
    {10, kT, kT, 0x2207, 0x2200}, {11, kT, kT, 0x2308, 0x2300}, {12, kT, kT, 0x1709, 0x1700},
    {13, kT, kT, 0x240A, 0x2400}, {14, kT, kT, 0x250B, 0x2500}, {15, kT, kT, 0x260C, 0x2600},
    {16, kT, kT, 0x320D, 0x3200}, {17, kT, kT, 0x310E, 0x3100}, {18, kT, kT, 0x180F, 0x1800},
    {19, kT, kT, 0x1910, 0x1900}, {20, kT, kT, 0x1011, 0x1000}, {21, kT, kT, 0x1312, 0x1300},
    {22, kT, kT, 0x1F13, 0x1F00}, {23, kT, kT, 0x1414, 0x1400}, {24, kT, kT, 0x1615, 0x1600},
    {25, kT, kT, 0x2F16, 0x2F00}, {26, kT, kT, 0x1117, 0x1100}, {27, kT, kT, 0x2D18, 0x2D00},
    {28, kT, kT, 0x1519, 0x1500}, {29, kT, kT, 0x2C1A, 0x2C00},
    // 1..9, 0, - and =: Alt gives 0 and 120..131.
    {30, kT, kT, 0, 0x7800},      {31, kT, kT, 0x0300, 0x7900}, {32, kT, kT, 0, 0x7A00},
    {33, kT, kT, 0, 0x7B00},      {34, kT, kT, 0, 0x7C00},      {35, kT, kT, 0x071E, 0x7D00},
    {36, kT, kT, 0, 0x7E00},      {37, kT, kT, 0, 0x7F00},      {38, kT, kT, 0, 0x8000},
    {39, kT, kT, 0, 0x8100},      {45, kT, kT, 0x0C1F, 0x8200}, {46, kT, kT, 0, 0x8300},
    {40, 0x1C0D, 0x1C0D, 0x1C0A, 0},  // Enter; Alt+Enter is the window's
    {41, 0x011B, 0x011B, 0x011B, 0},  // Esc
    {42, 0x0E08, 0x0E08, 0x0E7F, 0},  // Backspace
    {43, 0x0F09, 0x0F00, 0, 0},       // Tab
    {44, kT, kT, 0x3920, 0x3920},     // Space
    {47, kT, kT, 0x1A1B, 0},  {48, kT, kT, 0x1B1D, 0},  {49, kT, kT, 0x2B1C, 0},  // [ ] and
    {50, kT, kT, 0x2B1C, 0},  {51, kT, kT, 0, 0},  {52, kT, kT, 0, 0},  // backslash
    {53, kT, kT, 0, 0},       {54, kT, kT, 0, 0},  {55, kT, kT, 0, 0},
    {56, kT, kT, 0, 0},       {100, kT, kT, 0, 0},
    // F1..F10: Shift 84..93, Ctrl 94..103, Alt 104..113; then F11 and F12.
    {58, 0x3B00, 0x5400, 0x5E00, 0x6800}, {59, 0x3C00, 0x5500, 0x5F00, 0x6900},
    {60, 0x3D00, 0x5600, 0x6000, 0x6A00}, {61, 0x3E00, 0x5700, 0x6100, 0x6B00},
    {62, 0x3F00, 0x5800, 0x6200, 0x6C00}, {63, 0x4000, 0x5900, 0x6300, 0x6D00},
    {64, 0x4100, 0x5A00, 0x6400, 0x6E00}, {65, 0x4200, 0x5B00, 0x6500, 0x6F00},
    {66, 0x4300, 0x5C00, 0x6600, 0x7000}, {67, 0x4400, 0x5D00, 0x6700, 0x7100},
    {68, 0x8500, 0x8700, 0x8900, 0x8B00}, {69, 0x8600, 0x8800, 0x8A00, 0x8C00},
    {70, 0, 0, 0x7200, 0},  // PrintScreen
    // The grey keys: Insert, Home, PgUp, Delete, End, PgDn, Right, Left, Down, Up.
    {73, 0x5200, 0x5200, 0, 0}, {74, 0x4700, 0x4700, 0x7700, 0}, {75, 0x4900, 0x4900, 0x8400, 0},
    {76, 0x5300, 0x5300, 0, 0}, {77, 0x4F00, 0x4F00, 0x7500, 0}, {78, 0x5100, 0x5100, 0x7600, 0},
    {79, 0x4D00, 0x4D00, 0x7400, 0}, {80, 0x4B00, 0x4B00, 0x7300, 0},
    {81, 0x5000, 0x5000, 0, 0}, {82, 0x4800, 0x4800, 0, 0},
    // The keypad: / * - + Enter, then 1..9, 0 and the point.
    {84, kT, kT, 0, 0}, {85, kT, kT, 0, 0}, {86, kT, kT, 0, 0}, {87, kT, kT, 0, 0},
    {88, 0x1C0D, 0x1C0D, 0x1C0A, 0},
    {89, 0x4F00, kT, 0x7500, 0}, {90, 0x5000, kT, 0, 0}, {91, 0x5100, kT, 0x7600, 0},
    {92, 0x4B00, kT, 0x7300, 0}, {93, 0, kT, 0, 0},      {94, 0x4D00, kT, 0x7400, 0},
    {95, 0x4700, kT, 0x7700, 0}, {96, 0x4800, kT, 0, 0}, {97, 0x4900, kT, 0x8400, 0},
    {98, 0x5200, kT, 0, 0},      {99, 0x5300, kT, 0, 0},
};
// clang-format on

constexpr int kCapsLock = 57, kNumLock = 83, kScrollLock = 71, kF12 = 69;

bool isKeypadDigit(int usage) {
    return usage >= 89 && usage <= 99;
}
bool isAlt(int usage) {
    return usage == 226 || usage == 230;
}
bool isEnter(int usage) {
    return usage == 40 || usage == 88;
}
bool isModifierOrLock(int usage) {
    return (usage >= 224 && usage <= 231) || usage == kCapsLock || usage == kNumLock || usage == 71;
}

}  // namespace

BiosKeys biosKeys(int usage, const KeyMods& mods) {
    BiosKeys k;
    const BiosRow* row = nullptr;
    for (const BiosRow& r : kBiosTable)
        if (r.usage == usage) row = &r;
    if (!row) {
        k.text = !mods.ctrl && !mods.alt;
        return k;
    }
    // The BIOS looks at Alt first, then Ctrl, then Shift.
    uint16_t word = row->normal;
    if (mods.alt)
        word = row->alt;
    else if (mods.ctrl)
        word = row->ctrl;
    else if (isKeypadDigit(usage) ? mods.numLock != mods.shift : mods.shift)
        word = row->shift;
    if (word == kText) {
        k.text = true;
    } else if (word != 0) {
        const int ch = word & 0xFF;
        if (ch != 0) {
            k.codes[k.count++] = ch;
        } else {
            k.codes[k.count++] = 0;
            k.codes[k.count++] = word >> 8;
        }
    }
    return k;
}

KeyRoute KeyRouter::route(const KeyEvent& e, bool race, int sendsAs) {
    KeyRoute r;
    const int usage = e.usage;
    if (!locksKnown_ || (!race && undoLocks_ == 0)) {
        locks_.capsLock = e.mods.capsLock;
        locks_.numLock = e.mods.numLock;
        locks_.scrollLock = e.mods.scrollLock;
        // A lock key's own press has already turned its state over.
        if (race && e.press && usage == kCapsLock) locks_.capsLock = !locks_.capsLock;
        if (race && e.press && usage == kNumLock) locks_.numLock = !locks_.numLock;
        if (race && e.press && usage == kScrollLock) locks_.scrollLock = !locks_.scrollLock;
        locksKnown_ = true;
    }
    if (usage == kCapsLock || usage == kNumLock || usage == kScrollLock) {
        const int bit = usage == kCapsLock ? 1 : usage == kNumLock ? 2 : 4;
        if (e.press && race) undoLocks_ |= bit;
        if (!e.press && (undoLocks_ & bit)) {
            undoLocks_ &= ~bit;
            r.setLocks = true;
            r.capsLock = locks_.capsLock;
            r.numLock = locks_.numLock;
            r.scrollLock = locks_.scrollLock;
        }
    }
    // F12 takes a picture of the window: neither its press, nor its repeats, nor
    // its release reach the game.
    if (usage == kF12) {
        r.screenshot = e.press && !e.repeat;
        return r;
    }
    if (isEnter(usage) && window_.isHeld(usage)) {
        if (!e.press) window_.release(usage);
        return r;
    }
    if (isEnter(usage) && e.press && (e.mods.alt || e.mods.altGr)) {
        if (!held_.isHeld(usage)) {
            window_.press(usage);
            r.fullscreen = !e.repeat;
        }
        return r;
    }
    if (isAlt(usage)) return r;
    if (e.press)
        held_.press(usage);
    else if (!held_.release(usage))
        return r;  // its press went elsewhere
    if (race) {
        r.byteCount = set1Bytes(sendsAs, e.press, r.bytes);
        return r;
    }
    if (!e.press) return r;
    KeyMods mods = e.mods;
    mods.numLock = locks_.numLock;
    const BiosKeys k = biosKeys(usage, mods);
    if (!isModifierOrLock(usage)) text_ = k.text;
    r.codeCount = k.count;
    for (int i = 0; i < k.count; ++i) r.codes[i] = k.codes[i];
    return r;
}
