// SPDX-License-Identifier: GPL-3.0-or-later
// zuzu-speaker.wasm: the desktop's tone renderer for the page's audio worklet
// (speaker_worklet.js), on its own, so that the audio thread needs nothing of
// the game's module.
#include <emscripten.h>

#include "pc/speaker_stream.h"

extern "C" {

EMSCRIPTEN_KEEPALIVE void zuzu_speaker_start(int volume, int model, double latencyMs) {
    speakerStreamStart(volume, model != 0, static_cast<int64_t>(latencyMs * 1e6));
}

// JavaScript numbers hold whole nanoseconds exactly for a hundred days.
EMSCRIPTEN_KEEPALIVE void zuzu_speaker_push(double timeNs, int hz) {
    speakerStreamPush(static_cast<int64_t>(timeNs), hz);
}

EMSCRIPTEN_KEEPALIVE const int16_t* zuzu_speaker_render(int n, double frame) {
    return speakerStreamRender(n, static_cast<int64_t>(frame));
}
}
