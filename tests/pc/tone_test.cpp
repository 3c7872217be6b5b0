// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "pc/tone_segments.h"
#include "pc/tone_synth.h"

namespace {

constexpr int64_t kMs = 1'000'000;

// Renders `changes` through the renderer in callbacks of `block` samples whose
// clock runs `speed` times as fast as real time. `playedNs`, when given, gets the
// time at which each block's first sample is asked for.
std::vector<int16_t> render(const std::vector<std::pair<int64_t, int>>& changes, double speed,
                            int block = 480, int64_t totalMs = 1500,
                            std::vector<int64_t>* playedNs = nullptr) {
    ToneRenderer r;
    std::vector<int16_t> out;
    size_t next = 0;
    const int64_t blockNs = static_cast<int64_t>(block * 1e9 / 48000 / speed);
    for (int64_t now = 0; now < totalMs * kMs;) {
        while (next < changes.size() && changes[next].first <= now) {
            r.push(changes[next].first, changes[next].second);
            ++next;
        }
        std::vector<int16_t> buf(block);
        if (playedNs) playedNs->push_back(now);
        now += blockNs + r.render(buf.data(), block, now);
        out.insert(out.end(), buf.begin(), buf.end());
    }
    return out;
}

TEST(ToneRenderer, TonesLastWhatTheirTimeStampsSayWhateverTheDevicesPace) {
    const std::vector<std::pair<int64_t, int>> changes = {
        {100 * kMs, 200}, {300 * kMs, 0},  {400 * kMs, 200}, {450 * kMs, 0},  {600 * kMs, 40},
        {603 * kMs, 0},   {700 * kMs, 40}, {703 * kMs, 0},   {730 * kMs, 40}, {733 * kMs, 0}};
    for (double speed : {1.0, 0.985, 1.29}) {
        const auto segs = segments(render(changes, speed));
        ASSERT_EQ(segs.size(), 5u) << speed;
        const double expectMs[] = {200, 50, 3, 3, 3};
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(segs[k].length / 48.0, expectMs[k], 1.0)
                << "tone " << k << " at pace " << speed;
        EXPECT_NEAR(segs[0].hz, 200, 2);
        EXPECT_NEAR(segs[1].hz, 200, 2);
        // The ticks keep their spacing of 100 ms and 30 ms.
        EXPECT_NEAR((segs[3].start - segs[2].start) / 48.0, 100, 1.5) << speed;
        EXPECT_NEAR((segs[4].start - segs[3].start) / 48.0, 30, 1.5) << speed;
    }
}

TEST(ToneRenderer, ThePhaseRunsOnAndPeriodsAreExact) {
    ToneRenderer r;
    r.push(0, 40);
    std::vector<int16_t> buf(48000 * 2);
    r.render(buf.data(), static_cast<int>(buf.size()), 0);
    const auto segs = segments(buf);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_DOUBLE_EQ(segs[0].hz, 40.0);
    // Every period the same to the last bit, and the wave at full height but
    // where an edge rings.
    constexpr size_t kPeriod = 48000 / 40;
    size_t flat = 0;
    for (size_t i = segs[0].start + 40; i + kPeriod < buf.size(); ++i) {
        ASSERT_EQ(buf[i], buf[i + kPeriod]) << "sample " << i;
        flat += std::abs(buf[i]) == ToneRenderer::kLevel;
    }
    const size_t ringing = 2 * BandStep::kTaps * (buf.size() - segs[0].start) / kPeriod;
    EXPECT_GE(flat + ringing, buf.size() - segs[0].start - 40 - kPeriod);
    // The phase runs on over a silence: a tone stopped half way through its high
    // half starts again there, and its first edge comes after the other half.
    ToneRenderer again;
    again.push(0, 40);
    again.push(6'250'000, 0);    // a quarter period
    again.push(50'000'000, 40);  // then a quarter more, and down
    std::vector<int16_t> two(48000 / 5);
    again.render(two.data(), static_cast<int>(two.size()), 0);
    const size_t restart = 960 + 2400;
    EXPECT_EQ(two[restart + 100], ToneRenderer::kLevel);
    EXPECT_EQ(two[restart + 400], -ToneRenderer::kLevel);
}

TEST(ToneRenderer, TheLatencyStaysBounded) {
    // Devices 1.5 % slow and 29 % fast for ten seconds: a tone at the end is still
    // placed within 30 ms of its time stamp.
    for (double speed : {0.985, 1.29}) {
        const int64_t at = 9500 * kMs;
        std::vector<int64_t> played;
        const auto samples = render({{at, 200}, {at + 50 * kMs, 0}}, speed, 480, 10000, &played);
        const auto segs = segments(samples);
        ASSERT_EQ(segs.size(), 1u);
        const int64_t askedAt = played[segs[0].start / 480];
        EXPECT_LT(askedAt - at, 30 * kMs) << speed;
        EXPECT_GT(askedAt - at, 0) << speed;
        EXPECT_NEAR(segs[0].length / 48.0, 50, 1.0) << speed;
    }
}

TEST(ToneRenderer, TheVolumeScalesTheWaveAndMovesNoEdge) {
    const auto renderAt = [](int volume) {
        ToneRenderer r;
        r.setVolume(volume);
        for (auto [at, hz] : {std::pair{0, 200}, {50, 0}, {70, 40}, {73, 0}, {90, 1000}, {95, 0}})
            r.push(at * kMs, hz);
        std::vector<int16_t> buf(48000 / 5);
        r.render(buf.data(), static_cast<int>(buf.size()), 0);
        return buf;
    };
    const std::vector<int16_t> full = renderAt(100);
    ASSERT_EQ(segments(full).size(), 3u);
    EXPECT_EQ(full[960 + 60], ToneRenderer::kLevel);
    EXPECT_EQ(ToneRenderer::levelFor(60), 4915);
    for (int volume : {60, 1, 99}) {
        const std::vector<int16_t> quieter = renderAt(volume);
        const int16_t level = ToneRenderer::levelFor(volume);
        ASSERT_GT(level, 0);
        for (size_t i = 0; i < full.size(); ++i)
            ASSERT_NEAR(quieter[i], double(full[i]) * level / ToneRenderer::kLevel, 1.0)
                << "sample " << i << " at volume " << volume;
    }
    const std::vector<int16_t> silent = renderAt(0);
    EXPECT_EQ(std::count(silent.begin(), silent.end(), 0), long(silent.size()));
}

TEST(ToneRenderer, AChangeThatComesLateSoundsWholeAndLeavesExactSilence) {
    // The game thread stamps a tone 30 ms before the device asks, when the
    // 20 ms of latency are gone: it starts at once, as a whole step.
    ToneRenderer r;
    std::vector<int16_t> out(48000);
    const int block = 480;
    for (int b = 0; b * block < int(out.size()); ++b) {
        const int64_t now = b * 10 * kMs;
        if (b == 10) {
            r.push(now - 30 * kMs, 200);
            r.push(now + 10 * kMs, 0);
        }
        r.render(out.data() + b * block, block, now);
    }
    const auto segs = segments(out);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_NEAR(segs[0].start, 4800, 20);
    EXPECT_NEAR(segs[0].length / 48.0, 30, 1.0);
    EXPECT_NEAR(segs[0].hz, 200, 1);
    // Silence after it, for longer than the renderer's ring of steps.
    for (size_t i = segs[0].start + segs[0].length; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << "sample " << i;
}

// The band-limited square. Times here are given in samples of the stream: the
// renderer, first asked at time 0, places time 0 at its latency (960 samples).
constexpr double kNsPerSample = 1e9 / ToneRenderer::kRate;
constexpr double kLatencySamples = 960;

int64_t nsAt(double sample) {
    return std::llround((sample - kLatencySamples) * kNsPerSample);
}

// Renders (sample, hz) changes in device blocks of 575 samples that come exactly
// on time.
std::vector<int16_t> renderAt(const std::vector<std::pair<double, int>>& changes, size_t total,
                              SpeakerSound sound = SpeakerSound::Clean, int volume = 100) {
    ToneRenderer r;
    r.setVolume(volume);
    r.setSound(sound);
    for (auto [at, hz] : changes) r.push(nsAt(at), hz);
    std::vector<int16_t> out(total);
    for (size_t done = 0; done < total;) {
        const int n = static_cast<int>(std::min<size_t>(575, total - done));
        r.render(out.data() + done, n, std::llround(double(done) * kNsPerSample));
        done += n;
    }
    return out;
}

using Complex = std::complex<double>;

// The discrete Fourier transform of any length made of 2, 3, 5 and 7.
void transform(std::vector<Complex>& a, const std::vector<Complex>& roots, size_t stride) {
    const size_t n = a.size();
    if (n == 1) return;
    size_t radix = 0;
    for (size_t f : {2, 3, 5, 7})
        if (n % f == 0) {
            radix = f;
            break;
        }
    ASSERT_NE(radix, 0u) << n;
    const size_t m = n / radix;
    std::vector<std::vector<Complex>> part(radix, std::vector<Complex>(m));
    for (size_t j = 0; j < m; ++j)
        for (size_t q = 0; q < radix; ++q) part[q][j] = a[j * radix + q];
    for (auto& p : part) transform(p, roots, stride * radix);
    for (size_t k = 0; k < n; ++k) {
        Complex sum = 0;
        for (size_t q = 0; q < radix; ++q) sum += part[q][k % m] * roots[(q * k % n) * stride];
        a[k] = sum;
    }
}

// Power per 1 Hz bin of one second of the stream from `from`.
std::vector<double> spectrum(const std::vector<int16_t>& s, size_t from) {
    constexpr size_t n = ToneRenderer::kRate;
    std::vector<Complex> roots(n), a(n);
    for (size_t k = 0; k < n; ++k) roots[k] = std::polar(1.0, -2 * M_PI * double(k) / n);
    for (size_t i = 0; i < n; ++i) a[i] = s[from + i];
    transform(a, roots, 1);
    std::vector<double> power(n / 2);
    for (size_t k = 0; k < n / 2; ++k) power[k] = std::norm(a[k]);
    return power;
}

// Energy below 18 kHz that is no harmonic of the tone, against its fundamental.
double foldedDb(const std::vector<int16_t>& s, size_t from, int hz) {
    const std::vector<double> p = spectrum(s, from);
    double folded = 0;
    for (int k = 1; k < 18000; ++k)
        if (k % hz) folded += p[k];
    return 10 * std::log10(folded / p[hz] + 1e-300);
}

// The square as it was rendered before: each edge on the sample it fell in.
std::vector<int16_t> gridSquare(int hz, size_t n) {
    std::vector<int16_t> out(n);
    uint32_t phase = 0;
    for (size_t i = 0; i < n; ++i) {
        out[i] = phase < 24000 ? ToneRenderer::kLevel : -ToneRenderer::kLevel;
        phase += hz;
        if (phase >= 48000) phase -= 48000;
    }
    return out;
}

TEST(BandLimitedTone, NothingFoldsBackBelow18kHz) {
    // The game's 40 and 200 Hz, tones between them whose periods are no whole
    // number of samples, and a few above.
    for (int hz : {40, 53, 67, 113, 200, 347, 440, 1234, 2500, 4999}) {
        const auto s = renderAt({{1000.37, hz}}, 3 * 48000);
        EXPECT_LT(foldedDb(s, 48000, hz), -80) << hz << " Hz";
    }
    // The measure sees what the sample grid did to such a tone.
    EXPECT_GT(foldedDb(gridSquare(440, 48000), 0, 440), -30);
}

// The fundamental's phase against that of the same tone `later`: how far, in
// samples, `later` is behind: the peak of their cross-correlation.
double lagBehind(const std::vector<int16_t>& early, const std::vector<int16_t>& later, int hz) {
    Complex a = 0, b = 0;
    const double w = 2 * M_PI * hz / ToneRenderer::kRate;
    for (size_t i = 48000; i < 96000; ++i) {
        a += double(early[i]) * std::polar(1.0, -w * double(i));
        b += double(later[i]) * std::polar(1.0, -w * double(i));
    }
    return -std::arg(b * std::conj(a)) / w;
}

// Where, within a period, a square wave that rises there has its fundamental.
double riseOf(const std::vector<int16_t>& s, int hz) {
    Complex a = 0;
    const double w = 2 * M_PI * hz / ToneRenderer::kRate;
    for (size_t i = 48000; i < 96000; ++i) a += double(s[i]) * std::polar(1.0, -w * double(i));
    const double period = double(ToneRenderer::kRate) / hz;
    const double at = -(std::arg(a) + M_PI / 2) / w;
    return at - period * std::floor(at / period);
}

TEST(BandLimitedTone, AToneStartedBetweenSamplesIsShiftedByTheFraction) {
    for (int hz : {200, 347}) {
        const auto oneLater = renderAt({{1001, hz}}, 2 * 48000);
        const double period = double(ToneRenderer::kRate) / hz;
        for (double fraction : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9}) {
            const auto s = renderAt({{1000 + fraction, hz}}, 2 * 48000);
            EXPECT_NEAR(lagBehind(s, oneLater, hz), 1 - fraction, 0.01)
                << hz << " Hz started " << fraction << " samples after a sample";
            // And each of its edges where the tone's start puts it.
            EXPECT_NEAR(riseOf(s, hz), std::fmod(1000 + fraction, period), 0.01)
                << hz << " Hz started " << fraction << " samples after a sample";
        }
    }
}

// Where a step lies that goes from the level at `from` to the level at `to`,
// both beyond its reach: the samples between add up to the area under the
// ideal step, so its place comes out whatever the shape of its rise.
double stepAt(const std::vector<int16_t>& s, size_t from, size_t to) {
    const double a = s[from], b = s[to];
    double area = 0;
    for (size_t i = from; i <= to; ++i) area += (s[i] - a) / (b - a);
    return double(to) + 0.5 - area;
}

TEST(BandLimitedTone, EngineTicksKeepTheirRhythmOverAWholeRace) {
    // Ninety seconds of frames of 3 ms and some work, the engine ticking every
    // 2nd to 10th frame: each tick starts in its frame's work and ends after the
    // frame's 3 ms pause.
    std::vector<std::pair<double, int>> changes;
    uint32_t random = 12345;
    const auto work = [&] {
        random = random * 1103515245u + 12345u;
        return 5e3 + (random >> 8) % 60'000;  // ns
    };
    double ns = 50e6;
    int every = 10;
    for (int frame = 0; ns < 90e9; ++frame) {
        if (frame % 300 == 0) every = 2 + frame / 300 % 9;
        const double tick = ns + work();
        if (frame % every == 0) {
            changes.push_back({kLatencySamples + tick / kNsPerSample, 40});
            changes.push_back({kLatencySamples + (tick + 3e6) / kNsPerSample, 0});
        }
        ns = tick + 3e6 + work();
    }
    const auto s = renderAt(changes, size_t(92 * 48000));
    double worst = 0;
    int measured = 0;
    for (size_t k = 0; k < changes.size(); ++k) {
        const double at = changes[k].first;
        const size_t edge = size_t(at);
        // Only an edge with nothing else in its reach: a tick may turn over
        // inside, when its phase passes half a period.
        const size_t from = edge - 20, to = edge + 21;
        bool alone = true;
        for (size_t i = edge + 18; i <= to; ++i) alone = alone && s[i] == s[to];
        for (size_t i = from; i <= edge - 16; ++i) alone = alone && s[i] == s[from];
        if (!alone) continue;
        worst = std::max(worst, std::abs(stepAt(s, from, to) - at));
        ++measured;
    }
    EXPECT_GT(measured, int(changes.size()) * 3 / 4);
    EXPECT_LT(worst, 0.1) << "samples";
    // Some 25,000 steps later nothing has built up: the silence is exact.
    const size_t after = size_t(changes.back().first) + BandStep::kHalfWidth + 1;
    EXPECT_EQ(std::count(s.begin() + after, s.end(), 0), long(s.end() - s.begin() - after));
}

TEST(BandLimitedTone, TheCrashBeepLastsExactly200Ms) {
    for (double start : {2000.0, 2000.3, 2000.5, 2000.81}) {
        const auto s = renderAt({{start, 200}, {start + 9600, 0}}, 48000 / 2);
        const size_t on = size_t(start), off = size_t(start + 9600);
        const double length = stepAt(s, off - 20, off + 21) - stepAt(s, on - 20, on + 21);
        EXPECT_NEAR(length, 9600, 0.1) << "started at " << start;
    }
}

TEST(BandLimitedTone, NoClicksAndExactSilenceAroundEveryTone) {
    // A step rings a little on either side of its moment, as a band-limited
    // step must: under a tenth of its height one sample away, less further off.
    const auto ringing = [](double samples) { return 0.09 / samples; };
    struct Case {
        const char* what;
        int hz;
        double start, length;  // in samples
    };
    const Case cases[] = {{"an engine tick", 40, 3000.4, 144},
                          {"a lap beep", 200, 3000.0, 2400},
                          {"the crash beep", 200, 3000.5, 9600},
                          {"a high tone", 4999, 3000.9, 97.3},
                          {"a short blip", 200, 3000.2, 3.5}};
    for (const Case& c : cases)
        for (int volume : {100, 60}) {
            const auto s = renderAt({{c.start, c.hz}, {c.start + c.length, 0}}, 48000 / 2,
                                    SpeakerSound::Clean, volume);
            const double level = ToneRenderer::levelFor(volume);
            const double end = c.start + c.length;
            for (size_t i = 0; i < s.size(); ++i) {
                const double before = c.start - double(i), after = double(i) - end;
                if (before >= BandStep::kHalfWidth || after >= BandStep::kHalfWidth + 1) {
                    ASSERT_EQ(s[i], 0) << c.what << ": sample " << i << " is no silence";
                } else if (before >= 1) {
                    // The tone's last step may ring this far too, when it is short.
                    ASSERT_LE(std::abs(s[i]),
                              level * (ringing(before) + ringing(before + c.length)) + 1)
                        << c.what << ": sample " << i << " before the tone";
                } else if (after >= 1) {
                    ASSERT_LE(std::abs(s[i]),
                              level * (2 * ringing(after) + ringing(after + c.length)) + 1)
                        << c.what << ": sample " << i << " after the tone";
                }
            }
        }
}

// The model's response as the analogue filters it stands for.
double modelGainDb(double hz) {
    const auto section = [](double f, double corner, double q, bool high) {
        const double x = f / corner;
        const double d = std::sqrt((1 - x * x) * (1 - x * x) + (x / q) * (x / q));
        return (high ? x * x : 1) / d;
    };
    return 20 * std::log10(section(hz, SpeakerModel::kConeHz, SpeakerModel::kConeQ, false) *
                           section(hz, SpeakerModel::kHousingHz, SpeakerModel::kHousingQ, true));
}

TEST(SpeakerModel, KeepsTheEngineAndSoundsAsItsFiguresSay) {
    for (int hz : {40, 200}) {
        const auto clean = renderAt({{1000, hz}}, 2 * 48000);
        const auto model = renderAt({{1000, hz}}, 2 * 48000, SpeakerSound::Model);
        const auto c = spectrum(clean, 48000), m = spectrum(model, 48000);
        if (hz == 40) {
            EXPECT_GT(10 * std::log10(m[40] / c[40]), -2) << "the engine's fundamental";
        }
        // Every harmonic up to 4 kHz as the cone and the housing let it out, and
        // the highest ones held back.
        for (int k = hz; k <= 4000; k += 2 * hz)
            EXPECT_NEAR(10 * std::log10(m[k] / c[k]), modelGainDb(k), 0.5) << k << " Hz";
        for (int k = 10000 / hz * hz + hz; k < 18000; k += 2 * hz)
            EXPECT_LT(10 * std::log10(m[k] / c[k]), -10) << k << " Hz";
    }
}

}  // namespace
