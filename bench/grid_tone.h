// SPDX-License-Identifier: GPL-3.0-or-later
// The speaker as it was rendered before its edges were band-limited: each edge
// on the sample it falls in. Kept for the benchmark to hold the renderer against.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

class GridToneRenderer {
  public:
    static constexpr int kRate = 48000;
    static constexpr int16_t kLevel = 8192;  // volume 100: a quarter of full scale
    static constexpr int64_t kLatencyNs = 20'000'000;

    // 0..100 of kLevel. Only the wave's height changes: every edge stays on its sample.
    void setVolume(int percent);
    static int16_t levelFor(int percent);

    // Game thread: hz 0 stops the tone. Never waits.
    void push(int64_t timeNs, int hz);
    // Audio thread: the next n samples, rendered at time nowNs. Returns how long
    // the device should wait before it asks again: a device that runs ahead of
    // the clock (SDL's dummy and disk drivers can) is held back to real time.
    int64_t render(int16_t* out, int n, int64_t nowNs);

  private:
    struct Change {
        int64_t timeNs;
        int hz;
    };
    static constexpr size_t kQueueSize = 4096;

    int64_t sampleAt(int64_t timeNs) const;

    std::array<Change, kQueueSize> queue_{};
    // Each thread's own on lines of their own, so that one thread's writes never
    // take from the other a line it reads at every step.
    alignas(64) std::atomic<size_t> head_{0};  // written by the game thread
    alignas(64) std::atomic<size_t> tail_{0};  // written by the audio thread, as is what follows

    std::atomic<int16_t> level_{kLevel};
    bool anchored_ = false;
    int64_t anchorNs_ = 0;
    int64_t anchorSample_ = 0;
    int64_t nextSample_ = 0;
    int hz_ = 0;
    uint32_t phase_ = 0;  // in 1/kRate of a period: exact periods, no drift
};
