// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/web/web_pad.h"

#include <cmath>

namespace {

// The standard mapping's buttons by SDL's numbers; the triggers (6, 7) are axes.
constexpr int kNotAButton = -1;
constexpr int kSdlButton[WebPadLook::kButtons] = {
    kPadA,       kPadB,       1 + kPadB, kPadY,      // A, B, X, Y
    9,           10,                                 // the shoulders
    kNotAButton, kNotAButton,                        // the triggers
    kPadBack,    kPadStart,   7,         8,          // back, start, the sticks' presses
    kPadUp,      kPadDown,    kPadLeft,  kPadRight,  // the d-pad
    5,                                               // the guide button
};

int axisValue(double v) {
    const double scaled = std::round(v * 32767);
    return scaled < -32768 ? -32768 : scaled > 32767 ? 32767 : static_cast<int>(scaled);
}

void append(PadOutput& to, const PadOutput& from) {
    to.bytes.insert(to.bytes.end(), from.bytes.begin(), from.bytes.end());
    to.codes.insert(to.codes.end(), from.codes.begin(), from.codes.end());
}

}  // namespace

PadOutput WebPads::look(int index, const WebPadLook& pad, bool racing, int yes, int no,
                        int* pressed) {
    PadOutput out;
    if (!pad.connected || !pad.standard) {
        if (last_.erase(index)) out = keys_.removePad(index, racing);
        return out;
    }
    State now;
    for (int b = 0; b < WebPadLook::kButtons; ++b)
        if (kSdlButton[b] != kNotAButton) now.buttons[kSdlButton[b]] = pad.pressed[b];
    now.axes[kPadAxisLeftX] = axisValue(pad.axes[0]);
    now.axes[kPadAxisLeftTrigger] = axisValue(pad.value[6]);
    now.axes[kPadAxisRightTrigger] = axisValue(pad.value[7]);
    State& was = last_[index];
    for (int b = 0; b < kPadButtons; ++b) {
        if (now.buttons[b] == was.buttons[b]) continue;
        if (now.buttons[b] && pressed) ++*pressed;
        append(out, keys_.button(index, b, now.buttons[b], racing, yes, no));
    }
    for (int a : {kPadAxisLeftX, kPadAxisLeftTrigger, kPadAxisRightTrigger})
        if (now.axes[a] != was.axes[a]) append(out, keys_.axis(index, a, now.axes[a], racing));
    was = now;
    return out;
}

PadOutput WebPads::releaseAll(bool racing) {
    last_.clear();
    return keys_.releaseAll(racing);
}
