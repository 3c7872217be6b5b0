// SPDX-License-Identifier: GPL-3.0-or-later
// The speaker as the browser's audio thread drives it: one renderer, fed tone
// changes stamped on the audio clock, asked for samples by the number of the
// audio clock's frame. The same functions run natively in the tests, which is
// how they know the page plays what the desktop plays.
#pragma once

#include <cstdint>

// The largest block one call renders.
constexpr int kSpeakerStreamBlock = 1024;

// A fresh renderer: no tone, nothing queued.
void speakerStreamStart(int volume, bool model, int64_t latencyNs);
void speakerStreamPush(int64_t timeNs, int hz);
// The n samples (at most kSpeakerStreamBlock) that start at frame `frame` of the
// audio clock, which counts from 0 at 48 kHz; valid until the next call.
const int16_t* speakerStreamRender(int n, int64_t frame);
