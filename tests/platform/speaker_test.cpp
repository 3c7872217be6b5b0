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

#include "platform/sdl_audio.h"
#include "platform/tone_synth.h"
#include "tone_segments.h"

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
    {
        SdlAudio audio;
        audio.setVolume(60);  // the game's default
        audio.open();
        using std::chrono::milliseconds;
        auto t = std::chrono::steady_clock::now() + milliseconds(100);
        // (hz, on for ms, then silent for ms)
        const int plan[][3] = {
            {200, 200, 100}, {18, 50, 50}, {200, 50, 100}, {0, 30, 30}, {40, 3, 100}};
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
    EXPECT_EQ(std::abs(samples[segs[0].start]), ToneRenderer::levelFor(60));
}

}  // namespace
