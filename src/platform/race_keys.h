// SPDX-License-Identifier: GPL-3.0-or-later
// The race's six keys as other keys and a gamepad can give them. Both only ever
// send what the race's own keys send (their set-1 bytes), so the race never
// knows where a key came from. Pure data and logic: the SDL backend feeds it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "settings/settings.h"

// The key each race key stands for (USB HID usages, as SDL's scancodes): the
// grey Up, Down, Left and Right, B and Esc.
extern const int kRaceKeyUsage[kRaceKeys];

// Which key sends which race key's bytes while the race's handler is in place.
class RaceKeyMap {
  public:
    static constexpr int kUsages = 512;
    RaceKeyMap();
    // bound[k] is the usage bound to race key k, or -1 for its own keys. A race
    // key bound elsewhere leaves every key that sent its code idle (the keypad's
    // arrows too), unless that key is bound to another race key.
    void bind(const int bound[kRaceKeys]);
    // The usage whose bytes a key sends in a race: its own, a race key's, or -1.
    int raceUsage(int usage) const { return usage >= 0 && usage < kUsages ? map_[usage] : usage; }

  private:
    int16_t map_[kUsages];
};

// A gamepad's controls, numbered as SDL's game controller buttons (0..20) and
// then the stick's and the triggers' two sides as if they were buttons.
enum PadInput {
    kPadA = 0,
    kPadB = 1,
    kPadY = 3,
    kPadBack = 4,
    kPadStart = 6,
    kPadUp = 11,
    kPadDown = 12,
    kPadLeft = 13,
    kPadRight = 14,
    kPadButtons = 21,
    kPadStickLeft = kPadButtons,
    kPadStickRight,
    kPadLeftTrigger,
    kPadRightTrigger,
    kPadInputs
};
// SDL's axis numbers.
enum PadAxis { kPadAxisLeftX = 0, kPadAxisLeftTrigger = 4, kPadAxisRightTrigger = 5 };

struct PadRaceRow {
    int input;
    RaceKey key;
};
// In a race: what each control holds down.
extern const PadRaceRow kPadRaceKeys[];
extern const int kPadRaceKeyCount;

struct PadReaderRow {
    int input;
    int codes[2];
    int count;  // 0: the screen's own yes or no (A, B)
};
// Outside races: the key reader's codes a press gives.
extern const PadReaderRow kPadReaderKeys[];
extern const int kPadReaderKeyCount;

// What one change of a pad gives: bytes for the race's handler, codes for the
// key reader.
struct PadOutput {
    std::vector<uint8_t> bytes;
    std::vector<int> codes;
};

// Every pad's held controls. A race key is held while any control of any pad
// holds it, so a stick and a d-pad held together do not release each other.
class PadKeys {
  public:
    explicit PadKeys(int deadzonePercent = 25);
    // `racing`: the race's handler is in place; `yes`, `no`: the waiting screen's answers.
    PadOutput button(int pad, int button, bool down, bool racing, int yes, int no);
    PadOutput axis(int pad, int axis, int value, bool racing);
    // A pad went away, or the window lost the keyboard: what they held is let go.
    PadOutput removePad(int pad, bool racing);
    PadOutput releaseAll(bool racing);
    // The race's handler was just put in place (it starts from a clear table):
    // the make bytes of what is already held.
    PadOutput raceStarted() const;

  private:
    uint32_t raceKeysHeld() const;
    PadOutput change(int pad, uint32_t inputs, bool racing);
    std::map<int, uint32_t> held_;  // pad -> PadInput bits
    int threshold_;
};
