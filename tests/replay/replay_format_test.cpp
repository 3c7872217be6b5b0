// SPDX-License-Identifier: GPL-3.0-or-later
// The replay file: what is written is read back whole, and anything else is
// refused with a sentence that says what is wrong.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "replay/replay.h"
#include "sample_replay.h"

namespace {

// The file's own checksum made right again after a change to its body.
void reseal(std::vector<uint8_t>& b) {
    const uint32_t c = crc32(b.data(), b.size() - 4);
    for (int i = 0; i < 4; ++i) b[b.size() - 4 + i] = static_cast<uint8_t>(c >> (8 * i));
}

TEST(ReplayFormat, WhatIsWrittenIsReadBack) {
    const Replay r = sampleReplay();
    const std::vector<uint8_t> b = encodeReplay(r);
    ASSERT_EQ(b.size(), kReplayHeaderSize + 4 * 5 + 2 * 4 + 3 * 4 + 4);
    // Little-endian where the header says.
    EXPECT_EQ(b[8], 1);
    EXPECT_EQ(b[10], 3);
    EXPECT_EQ(b[12], 4);
    EXPECT_EQ(b[28], 0xEF);
    EXPECT_EQ(b[31], 0xDE);
    EXPECT_EQ(b[112], 3);
    Replay back;
    std::string error;
    ASSERT_TRUE(decodeReplay(b.data(), b.size(), back, error)) << error;
    EXPECT_EQ(encodeReplay(back), b);
    EXPECT_EQ(back.stem, "star");
    EXPECT_EQ(back.start.lapText, "3");
    EXPECT_EQ(back.start.engineAccumulator, 0.30000000000006821);
    EXPECT_EQ(back.lapTimes[1][0], -23);
    EXPECT_EQ(back.keys, r.keys);
    EXPECT_EQ(back.points, r.points);
    EXPECT_EQ(back.clock[1].hundredths, 1);
}

TEST(ReplayFormat, BadFilesAreRefusedWithAReason) {
    const std::vector<uint8_t> good = encodeReplay(sampleReplay());
    using Change = std::function<void(std::vector<uint8_t>&)>;
    const size_t keysAt = kReplayHeaderSize, clockAt = keysAt + 4 * 5, pointsAt = clockAt + 2 * 4;
    const struct {
        const char* what;
        Change change;
        const char* says;
    } cases[] = {
        {"empty", [](auto& b) { b.clear(); }, "not a replay file"},
        {"a score file", [](auto& b) { b.assign(440, 0); }, "not a replay file"},
        {"only the magic", [](auto& b) { b.resize(8); }, "cut short"},
        {"version 2", [](auto& b) { b[8] = 2; }, "format version 2; this program reads version 1"},
        {"header cut", [](auto& b) { b.resize(100); }, "cut short"},
        {"last byte lost", [](auto& b) { b.pop_back(); }, "cut short: 171 bytes of 172"},
        {"a byte too many", [](auto& b) { b.push_back(0); }, "1 bytes too many"},
        {"huge count", [](auto& b) { b[115] = 0x7F; }, "beyond any race"},
        {"a flipped bit", [](auto& b) { b[pointsAt] ^= 4; }, "damaged"},
        {"track 13", [](auto& b) { b[10] = 13, reseal(b); }, "track 13"},
        {"track 0", [](auto& b) { b[10] = 0, reseal(b); }, "track 0"},
        {"long stem", [](auto& b) { b[12] = 16, reseal(b); }, "longer than its field"},
        {"long lap text", [](auto& b) { b[72] = 8, reseal(b); }, "longer than its field"},
        {"carFrame 5", [](auto& b) { b[52] = 5, reseal(b); }, "start state"},
        {"colour 16", [](auto& b) { b[64] = 16, reseal(b); }, "start state"},
        {"keys out of order", [=](auto& b) { b[keysAt + 10] = 0, reseal(b); }, "out of order"},
        {"key beyond the frames", [=](auto& b) { b[keysAt + 15] = 5, reseal(b); }, "beyond its"},
        {"hour 24", [=](auto& b) { b[clockAt] = 24, reseal(b); }, "time of day"},
        {"minute 60", [=](auto& b) { b[clockAt + 1] = 60, reseal(b); }, "time of day"},
        {"x 640", [=](auto& b) { b[pointsAt + 8] = 0x80, b[pointsAt + 9] = 2, reseal(b); },
         "off the screen"},
        {"y -1", [=](auto& b) { b[pointsAt + 2] = 0xFF, b[pointsAt + 3] = 0xFF, reseal(b); },
         "off the screen"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b = good;
        c.change(b);
        Replay r;
        r.track = 99;
        std::string error;
        EXPECT_FALSE(decodeReplay(b.data(), b.size(), r, error)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(r.track, 99) << c.what << ": a refused file stores nothing";
    }
    // The edges that are still allowed.
    std::vector<uint8_t> b = good;
    b[keysAt + 15] = 4;  // frame F + 1: after the last frame
    reseal(b);
    Replay r;
    std::string error;
    EXPECT_TRUE(decodeReplay(b.data(), b.size(), r, error)) << error;
}

TEST(ReplayFormat, Crc32IsTheStandardOne) {
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32("6789", 4, crc32("12345", 5)), 0xCBF43926u);
}

}  // namespace
