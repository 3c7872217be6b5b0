// SPDX-License-Identifier: GPL-3.0-or-later
// The table of held keys, kept by the keyboard handler during a race.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int kKeyTableSize = 129;

// Written by the keyboard's own thread, read by the frame loop: single bytes,
// nothing locked.
extern std::atomic<uint8_t> KeyStateTable[kKeyTableSize];

inline bool keyHeld(int scanCode) {
    return KeyStateTable[scanCode].load(std::memory_order_relaxed) != 0;
}

void onKeyboardInterrupt(uint8_t b);
void installKeyboardHandler();
void removeKeyboardHandler();
bool anyKeyHeld();
void clearKeyStateTable();
