// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/tone_synth.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/types.h"

namespace {
// A device that falls behind the clock is caught up with a jump while the
// speaker is silent, so that no tone changes its length; only a larger lag is
// caught up mid-tone. One that runs ahead is told to wait.
constexpr int64_t kSoftDrift = ToneRenderer::kRate * 1 / 1000;
constexpr int64_t kHardDrift = ToneRenderer::kRate * 10 / 1000;

// The wave in 1/2^kWaveBits of a sample step: a row of steps times its fine part.
constexpr int kWaveBits = BandStep::kOneBits + 8;
static_assert(BandStep::kFine == 1 << 8);
}  // namespace

ToneRenderer::ToneRenderer(int64_t latencyNs)
    : steps_(bandStep()), latency_(latencyNs * kRate / 1'000'000'000) {}

int16_t ToneRenderer::levelFor(int percent) {
    const int p = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    return static_cast<int16_t>(kLevel * p / 100);
}

void ToneRenderer::setVolume(int percent) {
    level_.store(levelFor(percent), std::memory_order_relaxed);
}

void ToneRenderer::setSound(SpeakerSound sound) {
    sound_.store(sound, std::memory_order_relaxed);
}

FRAME_CODE void ToneRenderer::push(int64_t timeNs, int hz) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= kQueueSize) return;  // full: lose it
    queue_[head % kQueueSize] = {timeNs, hz};
    head_.store(head + 1, std::memory_order_release);
}

int64_t ToneRenderer::sampleAt(int64_t timeNs) const {
    const int64_t d = timeNs - anchorNs_;
    return anchorSample_ + (d * kRate) / 1'000'000'000 -
           (d < 0 && (d * kRate) % 1'000'000'000 ? 1 : 0);
}

double ToneRenderer::positionOf(int64_t timeNs) const {
    return double(anchorSample_) + double((timeNs - anchorNs_) * kRate) / 1e9;
}

int64_t ToneRenderer::render(int16_t* out, int n, int64_t nowNs) {
    int64_t wait = 0;
    if (!anchored_) {
        anchored_ = true;
        anchorNs_ = nowNs;
        anchorSample_ = nextSample_ + latency_;
    } else {
        // Positive: the device lags and the latency grows; negative: it runs ahead.
        const int64_t drift = sampleAt(nowNs) - latency_ - nextSample_;
        const bool idle = hz_ == 0 && tail_.load(std::memory_order_relaxed) ==
                                          head_.load(std::memory_order_acquire);
        if (drift > kHardDrift || (drift > kSoftDrift && idle) || drift < -kHardDrift) {
            anchorNs_ = nowNs;
            anchorSample_ = nextSample_ + latency_;
        } else if (drift < -kSoftDrift) {
            wait = -drift * 1'000'000'000 / kRate;
        }
    }
    for (int done = 0; done < n;) {
        const int piece = std::min(n - done, kPiece);
        renderPiece(out + done, piece);
        done += piece;
    }
    return wait;
}

void ToneRenderer::renderPiece(int16_t* out, int n) {
    // A step reaches kHalfWidth - 1 samples back: one that comes earlier than
    // that lands where it still can.
    const double earliest = double(nextSample_ + BandStep::kHalfWidth - 1);
    const double horizon = double(nextSample_ + n + BandStep::kHalfWidth - 1);
    constexpr double kNever = std::numeric_limits<double>::infinity();
    size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t head = head_.load(std::memory_order_acquire);
    // The square's own edges and the game's changes, in the order of their
    // moments, as far as the piece's last sample needs them.
    for (;;) {
        const double edge = hz_ ? origin_ + double(edge_) * half_ : kNever;
        const double next = tail == head
                                ? kNever
                                : std::max(positionOf(queue_[tail % kQueueSize].timeNs), earliest);
        if (edge <= next) {
            if (edge >= horizon) break;
            const int level = level_.load(std::memory_order_relaxed);
            step(edge, edge_ & 1 ? -level : level);
            ++edge_;
        } else {
            if (next >= horizon) break;
            change(next, queue_[tail % kQueueSize].hz);
            ++tail;
        }
    }
    tail_.store(tail, std::memory_order_release);

    const bool modelled = sound_.load(std::memory_order_relaxed) == SpeakerSound::Model;
    if (modelled != modelled_) {
        modelled_ = modelled;
        model_.rest();
    }
    for (int i = 0; i < n; ++i) {
        int64_t& rise = rises_[(nextSample_ + i) & (kRing - 1)];
        wave_ += rise;
        rise = 0;
        long v;
        if (modelled_) {
            v = roundHalfAway(model_.run(double(wave_) / double(int64_t(1) << kWaveBits)));
            if (wave_ == 0 && model_.still()) model_.rest();
        } else {
            v = long((wave_ + (int64_t(1) << (kWaveBits - 1))) >> kWaveBits);
        }
        out[i] = static_cast<int16_t>(std::clamp(v, -32768L, 32767L));
    }
    nextSample_ += n;
}

void ToneRenderer::change(double at, int hz) {
    if (hz_ != 0) {
        const double periods = (at - origin_) / (2 * half_);
        phase_ = periods - std::floor(periods);
    }
    // Nothing above what the stream can carry: more edges than samples.
    hz_ = std::min(hz, kRate / 2);
    if (hz_ <= 0) {
        hz_ = 0;
        step(at, 0);
        return;
    }
    // The phase runs on from where the last tone left it.
    half_ = kRate / 2.0 / hz_;
    origin_ = at - phase_ * 2 * half_;
    const bool high = phase_ < 0.5;
    edge_ = high ? 1 : 2;
    const int level = level_.load(std::memory_order_relaxed);
    step(at, high ? level : -level);
}

void ToneRenderer::step(double at, int to) {
    at = std::max(at, last_);
    last_ = at;
    const int64_t height = to - value_;
    value_ = to;
    if (height == 0) return;
    const double whole = std::floor(at);
    const double phase = (at - whole) * BandStep::kPhases;
    const int row = int(phase);
    const int64_t fine = int64_t((phase - row) * BandStep::kFine);
    const int32_t* a = steps_.taps[row];
    const int32_t* b = steps_.taps[row + 1];
    const int64_t first = int64_t(whole) - BandStep::kHalfWidth + 1;
    for (int j = 0; j < BandStep::kTaps; ++j)
        rises_[(first + j) & (kRing - 1)] +=
            height * (a[j] * (BandStep::kFine - fine) + b[j] * fine);
}
