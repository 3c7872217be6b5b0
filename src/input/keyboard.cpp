#include "input/keyboard.h"

#include "platform/platform.h"

std::atomic<uint8_t> KeyStateTable[kKeyTableSize];

namespace {
KeyboardByteHandler previousKeyboardHandler = nullptr;
}

void onKeyboardInterrupt(uint8_t b) {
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

bool anyKeyHeld() {
    for (int k = 1; k < kKeyTableSize; ++k)
        if (KeyStateTable[k].load(std::memory_order_relaxed) == 1) return true;
    return false;
}
