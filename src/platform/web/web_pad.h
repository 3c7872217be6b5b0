// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's gamepads for the pad tables of race_keys.h. The Gamepad API is
// looked at, not told: each look at a pad is compared with the last one, and
// what changed goes to the tables as SDL would have reported it. Only pads in
// the standard mapping count; the browser numbers their controls its own way
// and gives the triggers as buttons with a value from 0 to 1.
#pragma once

#include <map>

#include "platform/race_keys.h"

// One pad as the Gamepad API shows it (the standard mapping's numbering).
struct WebPadLook {
    static constexpr int kButtons = 17;
    static constexpr int kAxes = 4;
    bool connected = false;
    bool standard = false;  // mapping "standard"
    bool pressed[kButtons] = {};
    double value[kButtons] = {};  // 0..1; the triggers' travel
    double axes[kAxes] = {};      // -1..1: left x, left y, right x, right y
};

class WebPads {
  public:
    explicit WebPads(int deadzonePercent = 25) : keys_(deadzonePercent) {}
    // What changed on pad `index` since its last look. `pressed` counts the
    // buttons that went down, whatever they mean.
    PadOutput look(int index, const WebPadLook& pad, bool racing, int yes, int no,
                   int* pressed = nullptr);
    PadOutput releaseAll(bool racing);
    PadOutput raceStarted() const { return keys_.raceStarted(); }

  private:
    struct State {
        bool buttons[kPadButtons] = {};
        int axes[kPadAxisRightTrigger + 1] = {};
    };
    PadKeys keys_;
    std::map<int, State> last_;
};
