#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <cstring>
#include <vector>

#include "platform/sdl_audio.h"
#include "platform/tone_synth.h"

namespace {

struct Segment {
    size_t start, length;  // in samples
    double hz;
};

// The tones in a stream of samples: runs of sound, with their frequency from the
// number of whole periods in them.
std::vector<Segment> segments(const std::vector<int16_t>& s) {
    std::vector<Segment> out;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == 0) {
            ++i;
            continue;
        }
        size_t j = i;
        int rises = 0;
        size_t firstRise = 0, lastRise = 0;
        while (j < s.size() && s[j] != 0) {
            if (j > i && s[j] > 0 && s[j - 1] < 0) {
                if (rises == 0) firstRise = j;
                lastRise = j;
                ++rises;
            }
            ++j;
        }
        const double hz = rises >= 2 ? (rises - 1) * 48000.0 / double(lastRise - firstRise) : 0;
        out.push_back({i, j - i, hz});
        i = j;
    }
    return out;
}

constexpr int64_t kMs = 1'000'000;

// Renders `changes` through the renderer in callbacks of `block` samples whose
// clock runs `speed` times as fast as real time. `playedNs`, when given, gets the
// time at which each block's first sample is asked for.
std::vector<int16_t> render(const std::vector<std::pair<int64_t, int>>& changes, double speed,
                            int block = 480, int64_t totalMs = 1500, std::vector<int64_t>* playedNs = nullptr) {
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
        {100 * kMs, 200}, {300 * kMs, 0}, {400 * kMs, 200}, {450 * kMs, 0}, {600 * kMs, 40}, {603 * kMs, 0},
        {700 * kMs, 40},  {703 * kMs, 0}, {730 * kMs, 40},  {733 * kMs, 0}};
    for (double speed : {1.0, 0.985, 1.29}) {
        const auto segs = segments(render(changes, speed));
        ASSERT_EQ(segs.size(), 5u) << speed;
        const double expectMs[] = {200, 50, 3, 3, 3};
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(segs[k].length / 48.0, expectMs[k], 1.0) << "tone " << k << " at pace " << speed;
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

void sleepUntil(std::chrono::steady_clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

TEST(SdlSpeaker, TonesOnTheDiskAudioDriver) {
    const std::string file = (std::filesystem::temp_directory_path() / "zuzu-disk-audio.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    {
        SdlAudio audio;
        audio.open();
        using std::chrono::milliseconds;
        auto t = std::chrono::steady_clock::now() + milliseconds(100);
        // (hz, on for ms, then silent for ms)
        const int plan[][3] = {{200, 200, 100}, {18, 50, 50}, {200, 50, 100}, {0, 30, 30}, {40, 3, 100}};
        for (const auto& p : plan) {
            sleepUntil(t);
            audio.toneOn(p[0]);
            t += milliseconds(p[1]);
            sleepUntil(t);
            audio.toneOff();
            t += milliseconds(p[2]);
        }
        sleepUntil(t + milliseconds(100));
        audio.close();
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(file);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    ASSERT_GT(samples.size(), 48000u / 2) << "the disk driver wrote nothing";
    const auto segs = segments(samples);
    ASSERT_EQ(segs.size(), 3u) << "18 Hz and 0 Hz start nothing";
    EXPECT_NEAR(segs[0].length / 48.0, 200, 1.0);
    EXPECT_NEAR(segs[1].length / 48.0, 50, 1.0);
    EXPECT_NEAR(segs[2].length / 48.0, 3, 1.0);
    EXPECT_NEAR(segs[0].hz, 200, 2);
    EXPECT_NEAR(segs[1].hz, 200, 2);
    // Silence between them as long as the plan says.
    EXPECT_NEAR((segs[1].start - (segs[0].start + segs[0].length)) / 48.0, 100 + 100, 1.5);
    EXPECT_NEAR((segs[2].start - (segs[1].start + segs[1].length)) / 48.0, 100 + 60, 1.5);
    EXPECT_EQ(std::abs(samples[segs[0].start]), ToneRenderer::kLevel);
}

}  // namespace
