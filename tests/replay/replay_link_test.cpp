// SPDX-License-Identifier: GPL-3.0-or-later
// A race as a link: every field and every kind of keyboard byte comes back as
// it went, and a link that is not whole and sound is refused with a sentence.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "fuzz/fuzz_bodies.h"
#include "replay/replay.h"
#include "sample_replay.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// What a replay file holds but its car points, which a link leaves out.
Replay sample() {
    Replay r = sampleReplay();
    r.track = 9;
    r.stem = "water";
    r.trackSize = 70000;
    r.recordedAt = -86400;  // before 1970: the sign survives
    r.start.random = 0xFEDCBA9876543210ULL;
    r.start.carFrame = 4;
    r.start.hazardFrame = 3;
    for (int i = 0; i < 6; ++i) r.start.hazardColours[i] = static_cast<uint8_t>(15 - i);
    r.start.textSize = 5;
    r.start.lapText = "1234567";
    r.screenChecksum = 0x01020304;
    r.frames = 5000;
    r.points.clear();
    r.keys = {
        {1, 0xE0},    {1, 0x48},                   // a grey key: one token
        {2, 0x48},    {2, 0xC8},                   // the keypad's twin of it
        {7, 0xE0},                                 // 0xE0 alone at the end of a frame
        {9, 0x4D},    {9, 0xE0},    {9, 0xE0},     // 0xE0 as the byte after 0xE0
        {4000, 0xE1}, {4000, 0x1D}, {4000, 0x45},  // Pause's bytes
        {5001, 0x81},                              // after the last frame
    };
    r.clock = {{23, 59, 59, 99}, {0, 0, 0, 1}, {0, 0, 0, 1}, {12, 30, 0, 0}};
    return r;
}

Replay decoded(const std::string& text) {
    Replay r;
    std::string error;
    EXPECT_TRUE(decodeReplayLink(text, r, error)) << error;
    return r;
}

std::vector<uint8_t> unsealed(const std::string& text) {
    std::vector<uint8_t> b;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        acc = acc << 6 | static_cast<uint32_t>(std::string_view(kAlphabet).find(c));
        bits += 6;
        if (bits >= 8) b.push_back(static_cast<uint8_t>(acc >> (bits -= 8)));
    }
    b.resize(b.size() - 4);
    return b;
}

TEST(ReplayLink, EveryFieldComesBack) {
    const Replay r = sample();
    const std::string text = encodeReplayLink(r);
    Replay back = decoded(text);
    EXPECT_EQ(back.track, 9);
    EXPECT_EQ(back.stem, "water") << "the catalogue's";
    EXPECT_EQ(back.trackChecksum, r.trackChecksum);
    EXPECT_EQ(back.trackSize, r.trackSize);
    EXPECT_EQ(back.recordedAt, r.recordedAt);
    EXPECT_EQ(back.start.random, r.start.random);
    EXPECT_EQ(back.start.carFrame, 4);
    EXPECT_EQ(back.start.hazardFrame, 3);
    EXPECT_EQ(back.start.engineAccumulator, r.start.engineAccumulator);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back.start.hazardColours[i], 15 - i);
    EXPECT_EQ(back.start.textSize, 5);
    EXPECT_EQ(back.start.lapText, "1234567");
    EXPECT_EQ(back.start.engineHz, 40);
    EXPECT_EQ(back.start.beepHz, 200);
    for (int k = 0; k < 3; ++k)
        for (int f = 0; f < 4; ++f) EXPECT_EQ(back.lapTimes[k][f], r.lapTimes[k][f]);
    EXPECT_EQ(back.topSpeed, 200);
    EXPECT_EQ(back.screenChecksum, r.screenChecksum);
    EXPECT_EQ(back.frames, 5000u);
    EXPECT_TRUE(back.points.empty());
    EXPECT_EQ(back.keys, r.keys);
    ASSERT_EQ(back.clock.size(), r.clock.size());
    for (size_t i = 0; i < r.clock.size(); ++i) {
        EXPECT_EQ(back.clock[i].hours, r.clock[i].hours) << i;
        EXPECT_EQ(back.clock[i].hundredths, r.clock[i].hundredths) << i;
    }
    // A replay file made from it with its points is the file the race gave.
    back.points.assign(back.frames, {320, 240});
    Replay whole = r;
    whole.points = back.points;
    EXPECT_EQ(encodeReplay(back), encodeReplay(whole));
    EXPECT_EQ(encodeReplayLink(back), text) << "one race, one link";
}

TEST(ReplayLink, StartStatesAndKeysOfEveryShape) {
    struct Case {
        const char* what;
        std::function<void(Replay&)> change;
    };
    const Case cases[] = {
        {"no keys, no readings, no frames",
         [](Replay& r) {
             r.keys.clear();
             r.clock.clear();
             r.frames = 0;
         }},
        {"an engine accumulator of -0.0", [](Replay& r) { r.start.engineAccumulator = -0.0; }},
        {"an engine accumulator of 0", [](Replay& r) { r.start.engineAccumulator = 0; }},
        {"no lap text, no sound",
         [](Replay& r) {
             r.start.lapText.clear();
             r.start.engineHz = r.start.beepHz = 0;
         }},
        {"more different bytes than the token table holds",
         [](Replay& r) {
             r.keys.clear();
             for (uint32_t i = 0; i < 600; ++i)
                 r.keys.push_back({1 + i * 7, static_cast<uint8_t>(i * 37 % 256)});
         }},
        {"a gap of most of the longest race",
         [](Replay& r) {
             r.frames = kReplayMaxFrames;
             r.keys = {{1, 0x48}, {kReplayMaxFrames + 1, 0xC8}};
         }},
        {"a held key's repeats",
         [](Replay& r) {
             r.keys.clear();
             for (uint32_t f = 1; f < 5000; f += 13) r.keys.push_back({f, 0x48});
         }},
    };
    for (const Case& c : cases) {
        Replay r = sample();
        c.change(r);
        const std::string text = encodeReplayLink(r);
        const Replay back = decoded(text);
        EXPECT_EQ(back.keys, r.keys) << c.what;
        EXPECT_EQ(back.frames, r.frames) << c.what;
        EXPECT_EQ(back.clock.size(), r.clock.size()) << c.what;
        EXPECT_EQ(std::signbit(back.start.engineAccumulator),
                  std::signbit(r.start.engineAccumulator))
            << c.what;
        EXPECT_EQ(encodeReplayLink(back), text) << c.what;
    }
}

TEST(ReplayLink, TheTextIsFoundInAWholeAddress) {
    const std::string text = encodeReplayLink(sample());
    for (const std::string& link :
         {text, "r=" + text, "https://example.org/play/#r=" + text, "  " + text + "\n"})
        EXPECT_EQ(replayLinkText(link), text) << link;
    EXPECT_EQ(decoded("http://127.0.0.1:8080/play/#r=" + text).keys, sample().keys);
}

// However a character is changed, the link is refused, never read as another race.
TEST(ReplayLink, EveryChangedCharacterIsRefused) {
    const std::string text = encodeReplayLink(sample());
    for (size_t i = 0; i < text.size(); ++i)
        for (int step : {1, 32}) {
            std::string bad = text;
            const size_t at = std::string_view(kAlphabet).find(text[i]);
            bad[i] = kAlphabet[(at + static_cast<size_t>(step)) % 64];
            Replay r;
            std::string error;
            ASSERT_FALSE(decodeReplayLink(bad, r, error)) << "character " << i;
            EXPECT_FALSE(error.empty());
        }
}

TEST(ReplayLink, BadLinksAreRefusedWithAReason) {
    const std::string text = encodeReplayLink(sample());
    const std::vector<uint8_t> body = unsealed(text);
    ASSERT_EQ(sealedLink(body), text);
    auto withByte = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> b = body;
        b[at] = v;
        return sealedLink(b);
    };
    std::vector<uint8_t> longer = body;
    longer.push_back(0);
    struct Case {
        const char* what;
        std::string link;
        const char* expected;
    };
    const Case cases[] = {
        {"empty", "", "no race"},
        {"the address alone", "http://127.0.0.1:8080/play/#r=", "no race"},
        {"cut short", text.substr(0, text.size() - 4), "cut short"},
        {"cut short in a byte", text.substr(0, text.size() - 5), "cut short"},
        {"one character left of a byte", text + "A", "cut short"},
        {"base64 of another alphabet", text.substr(0, 10) + "+" + text.substr(11), "(\"+\")"},
        {"padding", text + "==", "(\"=\")"},
        {"a version to come", withByte(0, 2), "version 2"},
        {"course 13", withByte(1, 13), "course 13"},
        {"course 0", withByte(1, 0), "course 0"},
        {"car frame 5", withByte(20, 5 * 4 + 3 + 0x80), "start state"},
        {"a byte more than the race", sealedLink(longer), "not one this program writes"},
    };
    for (const Case& c : cases) {
        Replay r;
        std::string error;
        EXPECT_FALSE(decodeReplayLink(c.link, r, error)) << c.what;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
    // The bits of the last character beyond the last byte are no second spelling.
    if (text.size() % 4 != 0) {
        std::string odd = text;
        const size_t at = std::string_view(kAlphabet).find(odd.back());
        odd.back() = kAlphabet[at ^ 1];
        Replay r;
        std::string error;
        EXPECT_FALSE(decodeReplayLink(odd, r, error));
    }
}

}  // namespace
