// SPDX-License-Identifier: GPL-3.0-or-later
// The speaker on SDL's audio device; silent when there is none.
#pragma once

#include <cstdint>

#include "pc/tone_synth.h"

class SdlAudio {
  public:
    void open();
    void close();
    void toneOn(int hz);
    void toneOff();
    // Brings into the cache what toneOn and toneOff read, before the frame needs it.
    void warm() const {
        __builtin_prefetch(&sounding_);
        renderer_.warm();
    }
    void setVolume(int percent) { renderer_.setVolume(percent); }
    void setSound(SpeakerSound sound) { renderer_.setSound(sound); }

  private:
    static void callback(void* self, uint8_t* stream, int len);
    ToneRenderer renderer_;
    uint32_t device_ = 0;
    // The game thread's, read every frame: away from what the audio thread writes.
    alignas(64) bool sounding_ = false;
    int hz_ = 0;
};
