#include "platform/scancodes.h"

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

int dosKeyCodes(int usage, bool numLock, int out[2]) {
    switch (usage) {
        case 40:
        case 88:
            out[0] = 13;
            return 1;  // Enter, keypad Enter
        case 41:
            out[0] = 27;
            return 1;
        case 42:
            out[0] = 8;
            return 1;
        case 43:
            out[0] = 9;
            return 1;
        case 68:
            out[0] = 0;
            out[1] = 133;
            return 2;  // F11 and F12 have BIOS codes of their own
        case 69:
            out[0] = 0;
            out[1] = 134;
            return 2;
        default:
            break;
    }
    Set1Key k = set1FromUsage(usage);
    const bool functionKey = usage >= 58 && usage <= 67;
    const bool navigation = k.extended && k.code >= 0x47 && k.code <= 0x53;
    const bool keypad = usage >= 89 && usage <= 99;
    if (functionKey || navigation || (keypad && !numLock && k.code != 0x4C)) {
        out[0] = 0;
        out[1] = k.code;
        return 2;
    }
    return 0;
}
