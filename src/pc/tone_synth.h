// SPDX-License-Identifier: GPL-3.0-or-later
// The PC speaker as a stream of samples. Tone changes are stamped with the time
// they happened and placed at that point of the stream, a fixed latency later,
// so a 3 ms tick sounds for 3 ms whatever the audio buffer size. A pure function
// of the stamped changes and the callback times: tests need no sound card.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

class ToneRenderer {
  public:
    static constexpr int kRate = 48000;
    static constexpr int16_t kLevel = 8192;  // volume 100: a quarter of full scale
    static constexpr int64_t kLatencyNs = 20'000'000;

    // 0..100 of kLevel. Only the wave's height changes: every edge stays on its sample.
    void setVolume(int percent);
    static int16_t levelFor(int percent);

    // Game thread: hz 0 stops the tone. Never waits.
    void push(int64_t timeNs, int hz);
    void warm() const {
        const size_t head = head_.load(std::memory_order_relaxed);
        __builtin_prefetch(&head_);
        __builtin_prefetch(&queue_[head % kQueueSize], 1);
    }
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
