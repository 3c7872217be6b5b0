// SPDX-License-Identifier: GPL-3.0-or-later
// The speaker's renderer runs on the audio thread, where it must stay far below
// real time: seconds of sound per second of work ("sound_per_s"), the
// band-limited square beside the square on the sample grid it replaced, for the
// engine at full speed (a tick every frame), the busiest sound of a race.
#include <benchmark/benchmark.h>

#include <vector>

#include "grid_tone.h"
#include "pc/tone_synth.h"

namespace {

template <class Renderer>
void engineAtFullSpeed(benchmark::State& state, Renderer& r) {
    constexpr int kBlock = 575;  // as the SDL device asks
    constexpr double kNsPerSample = 1e9 / 48000;
    std::vector<int16_t> out(kBlock);
    int64_t samples = 0;
    double nextTick = 1e6;
    for (auto _ : state) {
        // One second of sound per iteration.
        for (int b = 0; b < 48000 / kBlock + 1; ++b) {
            const int64_t now = int64_t(double(samples) * kNsPerSample);
            // A frame: its work, a tick of 3 ms, the work again.
            for (; nextTick <= double(now); nextTick += 3.05e6) {
                r.push(int64_t(nextTick), 40);
                r.push(int64_t(nextTick + 3e6), 0);
            }
            r.render(out.data(), kBlock, now);
            samples += kBlock;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["sound_per_s"] =
        benchmark::Counter(double(state.iterations()) * (48000 / kBlock + 1) * kBlock / 48000,
                           benchmark::Counter::kIsRate);
}

void BM_TonesOnTheSampleGrid(benchmark::State& state) {
    GridToneRenderer r;
    engineAtFullSpeed(state, r);
}
BENCHMARK(BM_TonesOnTheSampleGrid)->Unit(benchmark::kMicrosecond);

void BM_TonesBandLimited(benchmark::State& state) {
    ToneRenderer r;
    r.setSound(state.range(0) ? SpeakerSound::Model : SpeakerSound::Clean);
    engineAtFullSpeed(state, r);
}
BENCHMARK(BM_TonesBandLimited)->ArgName("model")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
