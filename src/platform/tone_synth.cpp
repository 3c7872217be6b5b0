#include "platform/tone_synth.h"

namespace {
// Drift of the device's clock against ours is corrected while the speaker is
// silent; only a larger one is corrected mid-tone.
constexpr int64_t kSoftDrift = ToneRenderer::kRate * 2 / 1000;
constexpr int64_t kHardDrift = ToneRenderer::kRate * 10 / 1000;
}  // namespace

void ToneRenderer::push(int64_t timeNs, int hz) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= kQueueSize) return;  // full: lose it
    queue_[head % kQueueSize] = {timeNs, hz};
    head_.store(head + 1, std::memory_order_release);
}

int64_t ToneRenderer::sampleAt(int64_t timeNs) const {
    const int64_t d = timeNs - anchorNs_;
    return anchorSample_ + (d * kRate) / 1'000'000'000 - (d < 0 && (d * kRate) % 1'000'000'000 ? 1 : 0);
}

void ToneRenderer::render(int16_t* out, int n, int64_t nowNs) {
    const int64_t latency = kLatencyNs * kRate / 1'000'000'000;
    size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t head = head_.load(std::memory_order_acquire);
    if (!anchored_) {
        anchored_ = true;
        anchorNs_ = nowNs;
        anchorSample_ = nextSample_ + latency;
    } else {
        const int64_t drift = sampleAt(nowNs) - latency - nextSample_;
        const int64_t size = drift < 0 ? -drift : drift;
        if (size > kHardDrift || (size > kSoftDrift && hz_ == 0 && tail == head)) {
            anchorNs_ = nowNs;
            anchorSample_ = nextSample_ + latency;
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
        out[i] = phase_ < uint32_t(kRate / 2) ? kLevel : static_cast<int16_t>(-kLevel);
        phase_ += static_cast<uint32_t>(hz_);
        if (phase_ >= uint32_t(kRate)) phase_ -= kRate;
    }
    nextSample_ += n;
    tail_.store(tail, std::memory_order_release);
}
