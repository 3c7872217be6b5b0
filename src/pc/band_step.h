// SPDX-License-Identifier: GPL-3.0-or-later
// One edge of the speaker, as a band-limited step: a windowed sinc, integrated,
// kept in whole numbers so that every step adds up to exactly its height.
#pragma once

#include <cstdint>

struct BandStep {
    // The step rises over kTaps - 1 samples, half before its moment and half after.
    static constexpr int kHalfWidth = 16;
    static constexpr int kTaps = 2 * kHalfWidth + 1;
    // Where an edge falls between two samples, in 1/kPhases of a sample, with
    // kFine steps between two neighbouring phases.
    static constexpr int kPhases = 256;
    static constexpr int kFine = 256;
    static constexpr int kOneBits = 24;  // a row's taps add up to exactly 1 << kOneBits

    // taps[i][j]: what the step of an edge i/kPhases of a sample after sample k
    // adds to sample k - kHalfWidth + 1 + j. Row kPhases is row 0 one sample later.
    int32_t taps[kPhases + 1][kTaps];
};

// Built on the first call, in a few milliseconds; call it once before the audio starts.
const BandStep& bandStep();
