// SPDX-License-Identifier: GPL-3.0-or-later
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

// The modifier and lock keys in force at a key event.
struct KeyMods {
    bool shift = false, ctrl = false, alt = false;
    bool capsLock = false, numLock = false;
    bool altGr = false;  // a right Alt that types characters, as on many layouts: no Alt here
    bool scrollLock = false;
};

// What the key reader gets for a key press, as the PC BIOS gives it: one
// character code, or 0 and a scan code (`count` codes), or, when `text` is set,
// the character the keyboard's layout types for it. With Ctrl or Alt held a key
// never gives text.
struct BiosKeys {
    int count = 0;
    int codes[2] = {};
    bool text = false;
};
BiosKeys biosKeys(int usage, const KeyMods& mods);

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
    bool isHeld(int usage) const { return usage >= 0 && usage < kUsages && held_[usage]; }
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

// One key event as the window reports it.
struct KeyEvent {
    int usage;
    bool press;
    bool repeat;
    KeyMods mods;
};

// Where a key event goes.
struct KeyRoute {
    int byteCount = 0;
    uint8_t bytes[6] = {};  // to the race's keyboard handler
    int codeCount = 0;
    int codes[2] = {};        // to the key reader
    bool fullscreen = false;  // Alt+Enter
    bool screenshot = false;  // F12
    // Put the lock keys back as they were before the race.
    bool setLocks = false;
    bool capsLock = false, numLock = false, scrollLock = false;
};

// Sends each key event to the race's handler or to the key reader. Alt+Enter and
// F12 are the window's: neither they nor Alt alone reach either. A lock key pressed
// during a race is undone when it is let go, since the race's handler stands
// in for the keyboard's own processing and the lock state never changes there.
class KeyRouter {
  public:
    // In a race the key sends the bytes of the key `sendsAs` (a rebound race key;
    // -1 sends nothing).
    KeyRoute route(const KeyEvent& e, bool race, int sendsAs);
    KeyRoute route(const KeyEvent& e, bool race) { return route(e, race, e.usage); }
    // Whether the text the system makes for the last key press is the key's.
    bool textCounts() const { return text_; }
    // The window lost the keyboard: calls emit(byte) with the break bytes of
    // every key it saw go down, and forgets them.
    template <typename Emit>
    void releaseAll(Emit emit) {
        releaseAll(emit, [](int usage) { return usage; });
    }
    template <typename Emit, typename Sends>
    void releaseAll(Emit emit, Sends sends) {
        held_.releaseAll(emit, sends);
        window_.releaseAll([](uint8_t) {});
    }

  private:
    HeldKeys held_;
    HeldKeys window_;  // the Enter of an Alt+Enter, until it is let go
    bool text_ = true;
    bool locksKnown_ = false;
    KeyMods locks_;      // the key reader's lock state
    int undoLocks_ = 0;  // lock keys pressed during a race, as bits
};
