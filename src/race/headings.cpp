// SPDX-License-Identifier: GPL-3.0-or-later
// Made by tools/heading-table.py; a test checks it against the tool.
#include "race/race.h"

// Cosine and sine of each of the car's directions, rounded once from the
// exact values: the same bits on every machine and in every browser.
const HeadingDirection kHeadingDirections[kHeadingDirectionCount] = {
    {0x1.0000000000000p+0, 0x0.0p+0},                 // 0
    {0x1.ee8dd4748bf15p-1, 0x1.0907dc1930690p-2},     // 15
    {0x1.bb67ae8584cabp-1, 0x1.fffffffffffffp-2},     // 30
    {0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bccp-1},     // 45
    {0x1.0000000000001p-1, 0x1.bb67ae8584caap-1},     // 60
    {0x1.0907dc1930690p-2, 0x1.ee8dd4748bf15p-1},     // 75
    {0x1.1a62633145c07p-54, 0x1.0000000000000p+0},    // 90
    {-0x1.0907dc1930692p-2, 0x1.ee8dd4748bf15p-1},    // 105
    {-0x1.ffffffffffffcp-2, 0x1.bb67ae8584cabp-1},    // 120
    {-0x1.6a09e667f3bccp-1, 0x1.6a09e667f3bcdp-1},    // 135
    {-0x1.bb67ae8584cabp-1, 0x1.fffffffffffffp-2},    // 150
    {-0x1.ee8dd4748bf14p-1, 0x1.0907dc1930695p-2},    // 165
    {-0x1.0000000000000p+0, 0x1.1a62633145c07p-53},   // 180
    {-0x1.ee8dd4748bf16p-1, -0x1.0907dc1930689p-2},   // 195
    {-0x1.bb67ae8584caap-1, -0x1.0000000000001p-1},   // 210
    {-0x1.6a09e667f3bcep-1, -0x1.6a09e667f3bccp-1},   // 225
    {-0x1.0000000000004p-1, -0x1.bb67ae8584ca8p-1},   // 240
    {-0x1.0907dc193068ep-2, -0x1.ee8dd4748bf15p-1},   // 255
    {-0x1.a79394c9e8a0ap-53, -0x1.0000000000000p+0},  // 270
    {0x1.0907dc1930688p-2, -0x1.ee8dd4748bf16p-1},    // 285
    {0x1.0000000000001p-1, -0x1.bb67ae8584caap-1},    // 300
    {0x1.6a09e667f3bcbp-1, -0x1.6a09e667f3bcep-1},    // 315
    {0x1.bb67ae8584ca8p-1, -0x1.0000000000004p-1},    // 330
    {0x1.ee8dd4748bf15p-1, -0x1.0907dc193068fp-2},    // 345
    {0x1.0000000000000p+0, -0x1.1a62633145c07p-52},   // 360
};
