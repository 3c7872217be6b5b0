// SPDX-License-Identifier: GPL-3.0-or-later
// The frames of the races of a whole game, told at the twin's pauses. A frame is
// known by the race's own frame counter moving on (it changes in every frame,
// before anything in the frame can pause), never by how long a pause is.
#pragma once

#include "platform/headless/headless.h"
#include "race/race.h"

class FrameWatch {
  public:
    // Call at every pause. Outside a race: false. In a race: true at the first
    // pause of a new frame; frame() is then its number in this race, from 1.
    bool newFrame(const HeadlessPlatform& h) {
        if (!h.keyboardHandler()) return false;
        if (h.handlerInstalls != race_) {
            race_ = h.handlerInstalls;
            frame_ = 0;
            counter_ = -1;
        }
        if (raceState.carFrame == counter_) return false;
        counter_ = raceState.carFrame;
        ++frame_;
        return true;
    }
    int frame() const { return frame_; }

  private:
    int race_ = 0;
    int frame_ = 0;
    int counter_ = -1;
};
