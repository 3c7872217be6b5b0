// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/random.h"

#include <cstdint>

#include "common/types.h"

namespace {

// PCG32 (O'Neill): small, fast and the same on every machine.
constexpr uint64_t kSeed = 0x853C49E6748FEA9BULL;
constexpr uint64_t kStream = 0xDA3E39CB94B95BDBULL;
uint64_t state = kSeed;

FRAME_CODE uint32_t next() {
    uint64_t old = state;
    state = old * 6364136223846793005ULL + kStream;
    uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    uint32_t rot = static_cast<uint32_t>(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((-rot) & 31));
}

}  // namespace

void resetRandom() {
    state = kSeed;
}

uint64_t randomState() {
    return state;
}

void setRandomState(uint64_t s) {
    state = s;
}

FRAME_CODE int randomInt(int n) {
    if (n <= 0) return 0;
    // Lemire's multiply-and-reject: no modulo bias.
    const uint32_t range = static_cast<uint32_t>(n);
    uint64_t m = uint64_t(next()) * range;
    uint32_t low = static_cast<uint32_t>(m);
    if (low < range) {
        const uint32_t threshold = (0u - range) % range;
        while (low < threshold) {
            m = uint64_t(next()) * range;
            low = static_cast<uint32_t>(m);
        }
    }
    return static_cast<int>(m >> 32);
}
