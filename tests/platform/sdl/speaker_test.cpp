// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "pc/tone_segments.h"
#include "pc/tone_synth.h"
#include "platform/sdl/sdl_audio.h"

namespace {

void sleepUntil(std::chrono::steady_clock::time_point t) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

TEST(SdlSpeaker, TonesOnTheDiskAudioDriver) {
    char name[] = "/tmp/zuzu-disk-audio-XXXXXX";
    close(mkstemp(name));
    const std::string file = name;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    std::vector<std::chrono::steady_clock::time_point> calls;  // on, off, on, off, ...
    {
        SdlAudio audio;
        audio.setVolume(60);  // the game's default
        audio.open();
        using std::chrono::milliseconds;
        auto t = std::chrono::steady_clock::now() + milliseconds(100);
        // (hz, on for ms, then silent for ms)
        const int plan[][3] = {
            {200, 200, 100}, {18, 50, 50}, {200, 50, 100}, {0, 30, 30}, {40, 3, 100}};
        // A wake-up can come late on a busy machine; the tones follow the calls,
        // so the calls' own times are what the samples are checked against.
        for (const auto& p : plan) {
            sleepUntil(t);
            calls.push_back(std::chrono::steady_clock::now());
            audio.toneOn(p[0]);
            t += milliseconds(p[1]);
            sleepUntil(t);
            calls.push_back(std::chrono::steady_clock::now());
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
    const auto ms = [&](int from, int to) {
        return std::chrono::duration<double, std::milli>(calls[to] - calls[from]).count();
    };
    // The sounding tones are calls 0-1, 4-5 and 8-9.
    EXPECT_NEAR(segs[0].length / 48.0, ms(0, 1), 1.0);
    EXPECT_NEAR(segs[1].length / 48.0, ms(4, 5), 1.0);
    EXPECT_NEAR(segs[2].length / 48.0, ms(8, 9), 1.0);
    EXPECT_NEAR(segs[0].hz, 200, 2);
    EXPECT_NEAR(segs[1].hz, 200, 2);
    // Silence between them as long as the calls say. A driver that lags behind
    // real time may only take from a silence, never add to it, and never more
    // than one of its buffers (12 ms).
    const double silences[][2] = {
        {(segs[1].start - (segs[0].start + segs[0].length)) / 48.0, ms(1, 4)},
        {(segs[2].start - (segs[1].start + segs[1].length)) / 48.0, ms(5, 8)}};
    for (const auto& [heard, called] : silences) {
        EXPECT_LE(heard, called + 1.5);
        EXPECT_GE(heard, called - 12.0);
    }
    // Half way through the first half period the wave is at its level.
    EXPECT_EQ(std::abs(samples[segs[0].start + 60]), ToneRenderer::levelFor(60));
}

}  // namespace
