// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/keyboard.h"

#include "common/types.h"
#include "platform/platform.h"

alignas(64) std::atomic<uint8_t> KeyStateTable[kKeyTableSize];

namespace {
KeyboardByteHandler previousKeyboardHandler = nullptr;
}

FRAME_CODE void onKeyboardInterrupt(uint8_t b) {
    if (b < 128)
        KeyStateTable[b].store(1, std::memory_order_relaxed);
    else
        KeyStateTable[b - 128].store(0, std::memory_order_relaxed);
}

void clearKeyStateTable() {
    for (auto& entry : KeyStateTable) entry.store(0, std::memory_order_relaxed);
}

void installKeyboardHandler() {
    // Keys released while the key reader had the keyboard never sent their break
    // code here; a stale entry would drive the new race by itself.
    clearKeyStateTable();
    previousKeyboardHandler = platform().keyboardHandler();
    platform().setKeyboardHandler(onKeyboardInterrupt);
}

void removeKeyboardHandler() {
    platform().setKeyboardHandler(previousKeyboardHandler);
}

// Eight entries at a time: every entry is still read whole, and the answer is
// one that reading them one by one could have given. The frame asks every time,
// and a byte-by-byte look at 128 entries was a sizeable part of a frame's work.
FRAME_CODE bool anyKeyHeld() {
    using Word [[gnu::may_alias]] = uint64_t;
    static_assert(sizeof(KeyStateTable[0]) == 1 && (kKeyTableSize - 1) % 8 == 0);
    constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    const auto* words = reinterpret_cast<const Word*>(&KeyStateTable[0]);
    for (int w = 0; w < (kKeyTableSize - 1) / 8; ++w) {
        uint64_t v = __atomic_load_n(&words[w], __ATOMIC_RELAXED);
        if (w == 0) v &= ~uint64_t{0xFF};  // entry 0 is not looked at
        const uint64_t x = v ^ kOnes;      // a zero byte where an entry is 1
        if ((x - kOnes) & ~x & kHighs) return true;
    }
    return KeyStateTable[kKeyTableSize - 1].load(std::memory_order_relaxed) == 1;
}
