// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/race_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/scancodes.h"

namespace {

// USB usages of the keys these tests press.
enum Usage {
    kW = 26,
    kA = 4,
    kS = 22,
    kD = 7,
    kQ = 20,
    kB = 5,
    kEsc = 41,
    kSpace = 44,
    kRight = 79,
    kLeft = 80,
    kDown = 81,
    kUp = 82,
    kKp2 = 90,
    kKp4 = 92,
    kKp6 = 94,
    kKp8 = 96,
    kLShift = 225
};

TEST(RaceKeys, TheRaceKeysStandForTheArrowsBAndEsc) {
    const uint8_t codes[kRaceKeys] = {72, 80, 75, 77, 48, 1};
    for (int k = 0; k < kRaceKeys; ++k)
        EXPECT_EQ(set1FromUsage(kRaceKeyUsage[k]).code, codes[k]) << k;
}

TEST(RaceKeyMap, BindingsSendTheRaceKeysBytesAndIdleWhatTheyReplace) {
    struct Case {
        const char* name;
        std::vector<int> bound;                  // -1 for a race key's own
        std::vector<std::pair<int, int>> sends;  // key, the usage whose bytes it sends
    } cases[] = {
        {"NoBindings",
         {-1, -1, -1, -1, -1, -1},
         {{kUp, kUp}, {kKp8, kKp8}, {kW, kW}, {kEsc, kEsc}, {kB, kB}, {kSpace, kSpace}}},
        {"TheirOwnKeysChangeNothing",
         {kUp, kDown, kLeft, kRight, kB, kEsc},
         {{kUp, kUp}, {kKp8, kKp8}, {kKp2, kKp2}, {kEsc, kEsc}}},
        {"Wasd",
         {kW, kS, kA, kD, -1, kQ},
         {{kW, kUp},
          {kS, kDown},
          {kA, kLeft},
          {kD, kRight},
          {kQ, kEsc},
          {kUp, -1},
          {kKp8, -1},
          {kDown, -1},
          {kKp2, -1},
          {kLeft, -1},
          {kKp4, -1},
          {kRight, -1},
          {kKp6, -1},
          {kEsc, -1},
          {kB, kB},
          {kSpace, kSpace}}},
        {"SteeringSwapped",
         {-1, -1, kRight, kLeft, -1, -1},
         {{kRight, kLeft}, {kLeft, kRight}, {kKp4, -1}, {kKp6, -1}, {kUp, kUp}}},
        {"FullSpeedOnShift", {-1, -1, -1, -1, kLShift, -1}, {{kLShift, kB}, {kB, -1}}},
        {"ARaceKeyOnAnother'sKey",
         {kDown, kSpace, -1, -1, -1, -1},
         {{kDown, kUp}, {kSpace, kDown}, {kUp, -1}, {kKp2, -1}, {kKp8, -1}}},
    };
    for (const Case& c : cases) {
        RaceKeyMap map;
        map.bind(c.bound.data());
        for (const auto& [key, sends] : c.sends)
            EXPECT_EQ(map.raceUsage(key), sends) << c.name << ": key " << key;
    }
}

// One step of a pad scenario and what it must give.
struct Step {
    enum What { Button, Axis, Remove, ReleaseAll, RaceStarts } what;
    int pad, number, value;
    bool racing;
    std::vector<int> bytes, codes;
};

std::vector<int> run(PadKeys& pads, const Step& s, std::vector<int>& codes) {
    PadOutput out;
    switch (s.what) {
        case Step::Button:
            out = pads.button(s.pad, s.number, s.value != 0, s.racing, 'y', 'n');
            break;
        case Step::Axis:
            out = pads.axis(s.pad, s.number, s.value, s.racing);
            break;
        case Step::Remove:
            out = pads.removePad(s.pad, s.racing);
            break;
        case Step::ReleaseAll:
            out = pads.releaseAll(s.racing);
            break;
        case Step::RaceStarts:
            out = pads.raceStarted();
            break;
    }
    codes = out.codes;
    return {out.bytes.begin(), out.bytes.end()};
}

struct PadCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const PadCase& c, std::ostream* os) {
    *os << c.name;
}

class PadScenarios : public ::testing::TestWithParam<PadCase> {};

TEST_P(PadScenarios, GiveTheKeysBytesAndCodes) {
    PadKeys pads(25);  // 25 % of 32767: 8191
    int i = 0;
    for (const Step& s : GetParam().steps) {
        std::vector<int> codes;
        EXPECT_EQ(run(pads, s, codes), s.bytes) << "step " << i;
        EXPECT_EQ(codes, s.codes) << "step " << i;
        ++i;
    }
}

constexpr bool R = true, M = false;  // racing, or at a screen that waits for a key
using S = Step;

INSTANTIATE_TEST_SUITE_P(
    Gamepad, PadScenarios,
    ::testing::Values(
        PadCase{"EveryRaceControl",
                {{S::Axis, 1, kPadAxisRightTrigger, 32767, R, {224, 72}, {}},
                 {S::Axis, 1, kPadAxisRightTrigger, 0, R, {224, 200}, {}},
                 {S::Axis, 1, kPadAxisLeftTrigger, 20000, R, {224, 80}, {}},
                 {S::Axis, 1, kPadAxisLeftTrigger, 0, R, {224, 208}, {}},
                 {S::Button, 1, kPadA, 1, R, {224, 72}, {}},
                 {S::Button, 1, kPadA, 0, R, {224, 200}, {}},
                 {S::Button, 1, kPadB, 1, R, {224, 80}, {}},
                 {S::Button, 1, kPadB, 0, R, {224, 208}, {}},
                 {S::Button, 1, kPadLeft, 1, R, {224, 75}, {}},
                 {S::Button, 1, kPadLeft, 0, R, {224, 203}, {}},
                 {S::Button, 1, kPadRight, 1, R, {224, 77}, {}},
                 {S::Button, 1, kPadRight, 0, R, {224, 205}, {}},
                 {S::Button, 1, kPadY, 1, R, {48}, {}},
                 {S::Button, 1, kPadY, 0, R, {176}, {}},
                 {S::Button, 1, kPadBack, 1, R, {1}, {}},
                 {S::Button, 1, kPadBack, 0, R, {129}, {}},
                 {S::Button, 1, kPadStart, 1, R, {}, {}},
                 {S::Button, 1, kPadUp, 1, R, {}, {}}}},
        PadCase{"TheStickHasADeadZone",
                {{S::Axis, 1, kPadAxisLeftX, -8191, R, {}, {}},
                 {S::Axis, 1, kPadAxisLeftX, -8192, R, {224, 75}, {}},
                 {S::Axis, 1, kPadAxisLeftX, -32768, R, {}, {}},
                 {S::Axis, 1, kPadAxisLeftX, 32767, R, {224, 203, 224, 77}, {}},
                 {S::Axis, 1, kPadAxisLeftX, 8191, R, {224, 205}, {}},
                 {S::Axis, 1, kPadAxisRightTrigger, 8191, R, {}, {}},
                 {S::Axis, 1, 1, 32767, R, {}, {}}}},  // the stick's up and down do nothing
        PadCase{"StickAndDpadDoNotReleaseEachOther",
                {{S::Axis, 1, kPadAxisLeftX, -30000, R, {224, 75}, {}},
                 {S::Button, 1, kPadLeft, 1, R, {}, {}},
                 {S::Axis, 1, kPadAxisLeftX, 0, R, {}, {}},
                 {S::Axis, 1, kPadAxisLeftX, -30000, R, {}, {}},
                 {S::Button, 1, kPadLeft, 0, R, {}, {}},
                 {S::Axis, 1, kPadAxisLeftX, 0, R, {224, 203}, {}},
                 {S::Button, 1, kPadA, 1, R, {224, 72}, {}},
                 {S::Axis, 1, kPadAxisRightTrigger, 32767, R, {}, {}},
                 {S::Button, 1, kPadA, 0, R, {}, {}},
                 {S::Axis, 1, kPadAxisRightTrigger, 0, R, {224, 200}, {}}}},
        PadCase{"TwoPadsHoldOneKey",
                {{S::Button, 1, kPadA, 1, R, {224, 72}, {}},
                 {S::Button, 2, kPadA, 1, R, {}, {}},
                 {S::Button, 1, kPadA, 0, R, {}, {}},
                 {S::Remove, 2, 0, 0, R, {224, 200}, {}},
                 {S::Remove, 2, 0, 0, R, {}, {}}}},
        PadCase{"OutsideRacesCodesOnPressOnly",
                {{S::Button, 1, kPadUp, 1, M, {}, {0, 72}},
                 {S::Button, 1, kPadUp, 1, M, {}, {}},  // told twice: still one press
                 {S::Button, 1, kPadUp, 0, M, {}, {}},
                 {S::Button, 1, kPadDown, 1, M, {}, {0, 80}},
                 {S::Button, 1, kPadStart, 1, M, {}, {13}},
                 {S::Button, 1, kPadBack, 1, M, {}, {27}},
                 {S::Button, 1, kPadA, 1, M, {}, {'y'}},
                 {S::Button, 1, kPadB, 1, M, {}, {'n'}},
                 {S::Button, 1, kPadY, 1, M, {}, {}},
                 {S::Button, 1, kPadLeft, 1, M, {}, {}},
                 {S::Axis, 1, kPadAxisLeftX, 32767, M, {}, {}},
                 {S::Axis, 1, kPadAxisRightTrigger, 32767, M, {}, {}},
                 {S::Button, 1, 99, 1, M, {}, {}}}},
        PadCase{"WhatIsHeldWhenARaceStartsIsPressedForIt",
                {{S::Button, 1, kPadA, 1, M, {}, {'y'}},
                 {S::Axis, 1, kPadAxisLeftX, 32767, M, {}, {}},
                 {S::RaceStarts, 0, 0, 0, R, {224, 72, 224, 77}, {}},
                 {S::Button, 1, kPadA, 0, R, {224, 200}, {}},
                 {S::ReleaseAll, 0, 0, 0, R, {224, 205}, {}},
                 {S::Axis, 1, kPadAxisLeftX, 0, R, {}, {}},
                 {S::RaceStarts, 0, 0, 0, R, {}, {}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PadKeys, TheDeadZoneIsAPercentOfTheTravel) {
    const std::pair<int, int> cases[] = {{0, 1}, {50, 16384}, {90, 29491}};
    for (const auto& [percent, least] : cases) {
        PadKeys pads(percent);
        EXPECT_TRUE(pads.axis(1, kPadAxisLeftX, least - 1, true).bytes.empty()) << percent;
        EXPECT_FALSE(pads.axis(1, kPadAxisLeftX, least, true).bytes.empty()) << percent;
    }
}

}  // namespace
