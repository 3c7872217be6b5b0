// SPDX-License-Identifier: GPL-3.0-or-later
// The frame probe's arithmetic, the pause's deadlines and the row expansion the
// window presents with: pure code, no clock and no window.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/frame_stats.h"
#include "platform/pause_clock.h"
#include "platform/present.h"
#include "pc/screen.h"

namespace {

using namespace std::chrono_literals;
using pacing::Clock;

TEST(SpreadTest, PercentilesOfKnownSets) {
    struct Case {
        std::vector<int64_t> ns;
        double median, p99, max, mean;
    };
    std::vector<int64_t> hundred;
    for (int i = 100; i >= 1; --i) hundred.push_back(i * 1000);  // unsorted on purpose
    const Case cases[] = {
        {{3000000}, 3000, 3000, 3000, 3000},
        {{1000, 3000}, 3, 3, 3, 2},
        {hundred, 51, 100, 100, 50.5},
    };
    for (const Case& c : cases) {
        const Spread s = spreadOf(c.ns);
        EXPECT_EQ(s.count, c.ns.size());
        EXPECT_DOUBLE_EQ(s.medianUs, c.median);
        EXPECT_DOUBLE_EQ(s.p99Us, c.p99);
        EXPECT_DOUBLE_EQ(s.maxUs, c.max);
        EXPECT_DOUBLE_EQ(s.meanUs, c.mean);
    }
    EXPECT_EQ(spreadOf({}).count, 0u);
}

TEST(FrameStatsTest, CountsOnlyPeriodsBetweenTwoFramePauses) {
    FrameStats stats(16);
    stats.raceStarted();
    stats.pauseStarted(3, 0);
    stats.pauseStarted(3, 3'001'000);
    stats.pauseStarted(3, 6'003'000);
    stats.pauseStarted(50, 6'500'000);  // a lap: neither it nor the frame after counts
    stats.pauseStarted(3, 9'000'000);
    stats.pauseStarted(3, 12'000'000);
    EXPECT_EQ(stats.raceEnded(),
              "frames=3 median_us=3001.0 p99_us=3002.0 max_us=3002.0 mean_us=3001.00");
    // A new race forgets the last one, including its last pause.
    stats.raceStarted();
    stats.pauseStarted(3, 20'000'000);
    EXPECT_EQ(stats.raceEnded(), "frames=0");
}

TEST(FrameStatsTest, AFullRecordStopsCounting) {
    FrameStats stats(2);
    stats.raceStarted();
    for (int i = 0; i < 10; ++i) stats.pauseStarted(3, int64_t(i) * 3'000'000);
    EXPECT_EQ(stats.raceEnded().rfind("frames=2 ", 0), 0u);
}

TEST(KeyToScreenTest, AKeyCountsFromThePresentOfTheFirstPictureThatReadIt) {
    KeyToScreen k;
    k.keyArrived(1'000'000);
    k.keyArrived(2'000'000);
    k.presented(1'500'000, 5'000'000);  // the second key came after that frame's read
    k.keyArrived(9'000'000);            // never shown: left out
    k.presented(2'000'000, 20'000'000);
    EXPECT_EQ(k.summary(), "keys=2 key_median_us=18000 key_p99_us=18000 key_max_us=18000");
    k.clear();
    EXPECT_EQ(k.summary(), "keys=0 key_median_us=0 key_p99_us=0 key_max_us=0");
    // After a clear, the key from before it is gone too.
    k.presented(100'000'000, 100'000'000);
    EXPECT_EQ(k.summary(), "keys=0 key_median_us=0 key_p99_us=0 key_max_us=0");
}

TEST(PauseClockTest, OvershootComesOffTheNextPauseUpToOneMillisecond) {
    struct Case {
        Clock::duration overshoot, carried;
    };
    const Case cases[] = {{0us, 0us}, {40us, 40us}, {999us, 999us}, {1ms, 1ms}, {7ms, 1ms}};
    for (const Case& c : cases) {
        pacing::PauseClock clock;
        const Clock::time_point t0{};
        const Clock::time_point d = clock.deadline(t0, 3);
        EXPECT_EQ(d - t0, 3ms);
        clock.ended(d, d + c.overshoot, 3);
        const Clock::time_point t1 = d + c.overshoot + 1us;
        EXPECT_EQ(clock.deadline(t1, 3) - t1, 3ms - c.carried);
    }
}

TEST(PauseClockTest, APauseOfNothingDropsTheCarry) {
    pacing::PauseClock clock;
    const Clock::time_point t0{};
    clock.ended(clock.deadline(t0, 3), t0 + 3ms + 200us, 3);
    EXPECT_EQ(clock.carry(), 200us);
    clock.ended(clock.deadline(t0, 0), t0 + 5ms, 0);
    EXPECT_EQ(clock.carry(), Clock::duration::zero());
    EXPECT_EQ(clock.deadline(t0, -5), t0);
}

TEST(ExpandRowTest, EveryScaleRepeatsEachPixelInItsColour) {
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = 0xFF000000u | kPalette[i];
    uint8_t row[kScreenWidth];
    for (int x = 0; x < kScreenWidth; ++x) row[x] = static_cast<uint8_t>((x * 7 + x / 16) & 15);
    row[0] = 0xF3;  // only the low four bits name a colour
    for (int scale : {1, 2, 3, 4, 5}) {
        std::vector<uint32_t> out(size_t(kScreenWidth) * scale + 1, 0xDEADBEEF);
        expandRow(row, out.data(), scale, colours);
        for (int x = 0; x < kScreenWidth * scale; ++x)
            ASSERT_EQ(out[x], colours[row[x / scale] & 15]) << "scale " << scale << " x " << x;
        EXPECT_EQ(out.back(), 0xDEADBEEF) << "scale " << scale << " wrote past its row";
    }
}

}  // namespace
