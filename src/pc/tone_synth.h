// SPDX-License-Identifier: GPL-3.0-or-later
// The PC speaker as a stream of samples. Tone changes are stamped with the time
// they happened and placed at that point of the stream, a fixed latency later,
// so a 3 ms tick sounds for 3 ms whatever the audio buffer size. Every edge of
// the square wave sounds at its own moment, between samples too, as a
// band-limited step (band_step.h): no edge is moved to the sample grid, and
// nothing above what 48 kHz can carry folds back as a false tone. A pure
// function of the stamped changes and the callback times: tests need no sound
// card, and the browser runs the same code.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "pc/band_step.h"
#include "pc/speaker_model.h"

// `speaker` in the settings file: the square as it was sent to the speaker, or
// as the speaker itself made it sound.
enum class SpeakerSound : uint8_t { Clean, Model };

class ToneRenderer {
  public:
    static constexpr int kRate = 48000;
    static constexpr int16_t kLevel = 8192;  // volume 100: a quarter of full scale
    static constexpr int64_t kLatencyNs = 20'000'000;

    explicit ToneRenderer(int64_t latencyNs = kLatencyNs);

    // 0..100 of kLevel. Only the wave's height changes: every edge stays where it is.
    void setVolume(int percent);
    static int16_t levelFor(int percent);
    void setSound(SpeakerSound sound);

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
    // Steps waiting to be summed, by sample; a block is rendered in pieces that
    // leave room for the steps' reach beyond it.
    static constexpr int kRing = 4096;
    static constexpr int kPiece = kRing - 4 * BandStep::kTaps;

    int64_t sampleAt(int64_t timeNs) const;
    double positionOf(int64_t timeNs) const;
    void renderPiece(int16_t* out, int n);
    void change(double at, int hz);
    void step(double at, int to);

    std::array<Change, kQueueSize> queue_{};
    // Each thread's own on lines of their own, so that one thread's writes never
    // take from the other a line it reads at every step.
    alignas(64) std::atomic<size_t> head_{0};  // written by the game thread
    alignas(64) std::atomic<size_t> tail_{0};  // written by the audio thread, as is what follows

    std::atomic<int16_t> level_{kLevel};
    std::atomic<SpeakerSound> sound_{SpeakerSound::Clean};
    const BandStep& steps_;
    int64_t latency_;  // in samples
    bool anchored_ = false;
    int64_t anchorNs_ = 0;
    int64_t anchorSample_ = 0;
    int64_t nextSample_ = 0;

    // The square: its frequency (0: silent), where its phase was 0, half its
    // period and the number of its next edge, all in samples; the phase it
    // stopped at, which the next tone goes on from; the level it is at now.
    int hz_ = 0;
    double origin_ = 0;
    double half_ = 0;
    int64_t edge_ = 0;
    double phase_ = 0;  // in periods, 0..1
    int value_ = 0;
    double last_ = 0;  // the latest step, which no later one may precede

    // The steps as rises per sample, summed into the wave by the integrator, all
    // exact whole numbers: a tone that ends comes back to exactly 0.
    std::array<int64_t, kRing> rises_{};
    int64_t wave_ = 0;
    SpeakerModel model_;
    bool modelled_ = false;
};
