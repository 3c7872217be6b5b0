// SPDX-License-Identifier: GPL-3.0-or-later
#include "grid_tone.h"

#include "common/types.h"

namespace {
// A device that falls behind the clock is caught up with a jump while the
// speaker is silent, so that no tone changes its length; only a larger lag is
// caught up mid-tone. One that runs ahead is told to wait.
constexpr int64_t kSoftDrift = GridToneRenderer::kRate * 1 / 1000;
constexpr int64_t kHardDrift = GridToneRenderer::kRate * 10 / 1000;
}  // namespace

int16_t GridToneRenderer::levelFor(int percent) {
    const int p = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    return static_cast<int16_t>(kLevel * p / 100);
}

void GridToneRenderer::setVolume(int percent) {
    level_.store(levelFor(percent), std::memory_order_relaxed);
}

FRAME_CODE void GridToneRenderer::push(int64_t timeNs, int hz) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= kQueueSize) return;  // full: lose it
    queue_[head % kQueueSize] = {timeNs, hz};
    head_.store(head + 1, std::memory_order_release);
}

int64_t GridToneRenderer::sampleAt(int64_t timeNs) const {
    const int64_t d = timeNs - anchorNs_;
    return anchorSample_ + (d * kRate) / 1'000'000'000 -
           (d < 0 && (d * kRate) % 1'000'000'000 ? 1 : 0);
}

int64_t GridToneRenderer::render(int16_t* out, int n, int64_t nowNs) {
    const int64_t latency = kLatencyNs * kRate / 1'000'000'000;
    size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t head = head_.load(std::memory_order_acquire);
    int64_t wait = 0;
    const int16_t level = level_.load(std::memory_order_relaxed);
    if (!anchored_) {
        anchored_ = true;
        anchorNs_ = nowNs;
        anchorSample_ = nextSample_ + latency;
    } else {
        // Positive: the device lags and the latency grows; negative: it runs ahead.
        const int64_t drift = sampleAt(nowNs) - latency - nextSample_;
        if (drift > kHardDrift || (drift > kSoftDrift && hz_ == 0 && tail == head)) {
            anchorNs_ = nowNs;
            anchorSample_ = nextSample_ + latency;
        } else if (drift < -kHardDrift) {
            anchorNs_ = nowNs;
            anchorSample_ = nextSample_ + latency;
        } else if (drift < -kSoftDrift) {
            wait = -drift * 1'000'000'000 / kRate;
        }
    }
    for (int i = 0; i < n; ++i) {
        const int64_t s = nextSample_ + i;
        while (tail != head && sampleAt(queue_[tail % kQueueSize].timeNs) <= s) {
            hz_ = queue_[tail % kQueueSize].hz;
            ++tail;
        }
        if (hz_ == 0) {
            out[i] = 0;
            continue;
        }
        out[i] = phase_ < uint32_t(kRate / 2) ? level : static_cast<int16_t>(-level);
        phase_ += static_cast<uint32_t>(hz_);
        if (phase_ >= uint32_t(kRate)) phase_ -= kRate;
    }
    nextSample_ += n;
    tail_.store(tail, std::memory_order_release);
    return wait;
}
