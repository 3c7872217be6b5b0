// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/speaker_stream.h"

#include <algorithm>
#include <optional>

#include "pc/tone_synth.h"

namespace {
std::optional<ToneRenderer> renderer;
int16_t block[kSpeakerStreamBlock];
}  // namespace

void speakerStreamStart(int volume, bool model, int64_t latencyNs) {
    renderer.emplace(latencyNs);
    renderer->setVolume(volume);
    renderer->setSound(model ? SpeakerSound::Model : SpeakerSound::Clean);
}

void speakerStreamPush(int64_t timeNs, int hz) {
    if (renderer) renderer->push(timeNs, hz);
}

const int16_t* speakerStreamRender(int n, int64_t frame) {
    n = std::clamp(n, 0, kSpeakerStreamBlock);
    if (!renderer) {
        std::fill(block, block + n, 0);
        return block;
    }
    // The audio clock itself is the time: it neither lags nor runs ahead.
    renderer->render(block, n, frame * 1'000'000'000 / ToneRenderer::kRate);
    return block;
}
