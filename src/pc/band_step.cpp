// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/band_step.h"

#include <cmath>
#include <vector>

namespace {

// A Kaiser window of 32 samples and a cut at 22 kHz: flat within 0.02 dB up to
// 18 kHz, and everything from 28 kHz up, which would fold back below 20 kHz at
// 48 kHz, at least 105 dB down.
constexpr double kCutHz = 22000;
constexpr double kBeta = 10.5;
constexpr double kRate = 48000;

double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// The impulse at t samples from its centre.
double impulse(double t) {
    constexpr double half = BandStep::kHalfWidth;
    const double r = t / half;
    if (r <= -1 || r >= 1) return 0;
    const double x = 2 * kCutHz / kRate * t;
    const double sinc = x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x);
    return sinc * besselI0(kBeta * std::sqrt(1 - r * r));
}

BandStep build() {
    constexpr int kHalf = BandStep::kHalfWidth;
    constexpr int kSub = BandStep::kPhases * 8;  // integration points per sample
    // The step at every 1/kSub of a sample from -kHalf to kHalf, by the midpoint rule.
    std::vector<double> step(2 * kHalf * kSub + 1);
    double sum = 0;
    step[0] = 0;
    for (size_t i = 1; i < step.size(); ++i) {
        sum += impulse(-kHalf + (i - 0.5) / kSub);
        step[i] = sum;
    }
    const double one = double(1 << BandStep::kOneBits);
    // The step, 0 before and 1 after, at x samples after the edge, as a whole number.
    const auto at = [&](int x, int phase) -> int64_t {
        // x - phase / kPhases in units of 1/kSub
        const long i = long(x + kHalf) * kSub - long(phase) * (kSub / BandStep::kPhases);
        if (i <= 0) return 0;
        if (i >= long(step.size()) - 1) return int64_t(one);
        return std::llround(step[i] / sum * one);
    };
    BandStep b{};
    for (int p = 0; p <= BandStep::kPhases; ++p)
        for (int j = 0; j < BandStep::kTaps; ++j) {
            // Sample k - kHalf + 1 + j lies j - kHalf + 1 - p / kPhases after the edge.
            const int x = j - kHalf + 1;
            b.taps[p][j] = int32_t(at(x, p) - at(x - 1, p));
        }
    return b;
}

}  // namespace

const BandStep& bandStep() {
    static const BandStep table = build();
    return table;
}
