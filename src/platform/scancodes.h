// What the PC keyboard sends for a key, by the key's USB HID usage id (the
// numbering SDL's scancodes use): scan code set 1 bytes for the race's keyboard
// handler and DOS key codes for the key reader.
#pragma once

#include <cstdint>

struct Set1Key {
    uint8_t code;   // make code, 0 when the key has none
    bool extended;  // sent after the prefix byte 224
};

Set1Key set1FromUsage(int usage);

// The bytes a press or a release sends, in order; returns how many (0..6).
int set1Bytes(int usage, bool press, uint8_t out[6]);

// The key reader's codes for a key that gives no text: 13, 27, 8 and 9 alone, or
// 0 and a scan code for the extended keys. Returns how many (0..2). Keypad digits
// with NumLock on give text, not codes.
int dosKeyCodes(int usage, bool numLock, int out[2]);

// Which keys are down, so that all of them can be let go at once when the window
// loses the keyboard and would never hear their release.
class HeldKeys {
  public:
    static constexpr int kUsages = 512;
    void press(int usage) {
        if (usage >= 0 && usage < kUsages) held_[usage] = true;
    }
    // False for a key whose press nobody saw.
    bool release(int usage) {
        if (usage < 0 || usage >= kUsages || !held_[usage]) return false;
        held_[usage] = false;
        return true;
    }
    // Calls emit(byte) with the break bytes of every held key, and forgets them;
    // sends(usage) names the key whose bytes a key sends (-1: none).
    template <typename Emit>
    void releaseAll(Emit emit) {
        releaseAll(emit, [](int usage) { return usage; });
    }
    template <typename Emit, typename Sends>
    void releaseAll(Emit emit, Sends sends) {
        for (int usage = 0; usage < kUsages; ++usage) {
            if (!held_[usage]) continue;
            held_[usage] = false;
            uint8_t bytes[6];
            const int n = set1Bytes(sends(usage), false, bytes);
            for (int i = 0; i < n; ++i) emit(bytes[i]);
        }
    }

  private:
    bool held_[kUsages] = {};
};
