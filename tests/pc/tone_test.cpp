// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "pc/tone_synth.h"
#include "pc/tone_segments.h"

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
    for (int16_t v : std::vector<int16_t>(buf.begin() + segs[0].start, buf.end()))
        ASSERT_EQ(std::abs(v), ToneRenderer::kLevel);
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
    EXPECT_EQ(*std::max_element(full.begin(), full.end()), ToneRenderer::kLevel);
    EXPECT_EQ(ToneRenderer::levelFor(60), 4915);
    for (int volume : {60, 1, 99}) {
        const std::vector<int16_t> quieter = renderAt(volume);
        const int16_t level = ToneRenderer::levelFor(volume);
        ASSERT_GT(level, 0);
        for (size_t i = 0; i < full.size(); ++i)
            ASSERT_EQ(quieter[i], full[i] / ToneRenderer::kLevel * level)
                << "sample " << i << " at volume " << volume;
    }
    const std::vector<int16_t> silent = renderAt(0);
    EXPECT_EQ(std::count(silent.begin(), silent.end(), 0), long(silent.size()));
}

}  // namespace
