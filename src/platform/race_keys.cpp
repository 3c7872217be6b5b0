// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/race_keys.h"

#include "pc/scancodes.h"

const int kRaceKeyUsage[kRaceKeys] = {82, 81, 80, 79, 5, 41};

RaceKeyMap::RaceKeyMap() {
    for (int u = 0; u < kUsages; ++u) map_[u] = static_cast<int16_t>(u);
}

void RaceKeyMap::bind(const int bound[kRaceKeys]) {
    for (int u = 0; u < kUsages; ++u) map_[u] = static_cast<int16_t>(u);
    for (int k = 0; k < kRaceKeys; ++k) {
        if (bound[k] < 0 || bound[k] >= kUsages || bound[k] == kRaceKeyUsage[k]) continue;
        const uint8_t code = set1FromUsage(kRaceKeyUsage[k]).code;
        for (int u = 0; u < kUsages; ++u)
            if (set1FromUsage(u).code == code) map_[u] = -1;
    }
    for (int k = 0; k < kRaceKeys; ++k)
        if (bound[k] >= 0 && bound[k] < kUsages && bound[k] != kRaceKeyUsage[k])
            map_[bound[k]] = static_cast<int16_t>(kRaceKeyUsage[k]);
}

const PadRaceRow kPadRaceKeys[] = {
    {kPadRightTrigger, kAccelerate},
    {kPadA, kAccelerate},
    {kPadLeftTrigger, kBrake},
    {kPadB, kBrake},
    {kPadLeft, kSteerLeft},
    {kPadStickLeft, kSteerLeft},
    {kPadRight, kSteerRight},
    {kPadStickRight, kSteerRight},
    {kPadY, kFullSpeed},
    {kPadBack, kGiveUp},
};
const int kPadRaceKeyCount = sizeof kPadRaceKeys / sizeof kPadRaceKeys[0];

const PadReaderRow kPadReaderKeys[] = {
    {kPadUp, {0, 72}, 2},   {kPadDown, {0, 80}, 2}, {kPadStart, {13, 0}, 1},
    {kPadBack, {27, 0}, 1}, {kPadA, {0, 0}, 0},     {kPadB, {0, 0}, 0},
};
const int kPadReaderKeyCount = sizeof kPadReaderKeys / sizeof kPadReaderKeys[0];

PadKeys::PadKeys(int deadzonePercent)
    : threshold_(32767 *
                 (deadzonePercent < 0     ? 0
                  : deadzonePercent > 100 ? 100
                                          : deadzonePercent) /
                 100) {}

uint32_t PadKeys::raceKeysHeld() const {
    uint32_t inputs = 0;
    for (const auto& [pad, bits] : held_) inputs |= bits;
    uint32_t keys = 0;
    for (const PadRaceRow& r : kPadRaceKeys)
        if (inputs & (1u << r.input)) keys |= 1u << r.key;
    return keys;
}

namespace {
void sendKeys(uint32_t keys, bool press, PadOutput& out) {
    for (int k = 0; k < kRaceKeys; ++k) {
        if (!(keys & (1u << k))) continue;
        uint8_t b[6];
        const int n = set1Bytes(kRaceKeyUsage[k], press, b);
        out.bytes.insert(out.bytes.end(), b, b + n);
    }
}
}  // namespace

PadOutput PadKeys::change(int pad, uint32_t inputs, bool racing) {
    PadOutput out;
    const uint32_t before = raceKeysHeld();
    if (inputs)
        held_[pad] = inputs;
    else
        held_.erase(pad);
    const uint32_t after = raceKeysHeld();
    if (racing) {
        sendKeys(before & ~after, false, out);
        sendKeys(after & ~before, true, out);
    }
    return out;
}

PadOutput PadKeys::button(int pad, int button, bool down, bool racing, int yes, int no) {
    if (button < 0 || button >= kPadButtons) return {};
    const auto it = held_.find(pad);
    const uint32_t was = it == held_.end() ? 0 : it->second;
    const uint32_t bit = 1u << button;
    PadOutput out = change(pad, down ? was | bit : was & ~bit, racing);
    if (racing || !down || (was & bit)) return out;
    for (const PadReaderRow& r : kPadReaderKeys) {
        if (r.input != button) continue;
        if (r.count == 0) {
            const int code = button == kPadA ? yes : no;
            if (code) out.codes.push_back(code);
        }
        out.codes.insert(out.codes.end(), r.codes, r.codes + r.count);
    }
    return out;
}

PadOutput PadKeys::axis(int pad, int axis, int value, bool racing) {
    const auto it = held_.find(pad);
    uint32_t bits = it == held_.end() ? 0 : it->second;
    const auto set = [&](int input, bool on) {
        bits = on ? bits | (1u << input) : bits & ~(1u << input);
    };
    switch (axis) {
        case kPadAxisLeftX:
            set(kPadStickLeft, value < -threshold_);
            set(kPadStickRight, value > threshold_);
            break;
        case kPadAxisLeftTrigger:
            set(kPadLeftTrigger, value > threshold_);
            break;
        case kPadAxisRightTrigger:
            set(kPadRightTrigger, value > threshold_);
            break;
        default:
            return {};
    }
    return change(pad, bits, racing);
}

PadOutput PadKeys::removePad(int pad, bool racing) {
    return change(pad, 0, racing);
}

PadOutput PadKeys::releaseAll(bool racing) {
    PadOutput out;
    if (racing) sendKeys(raceKeysHeld(), false, out);
    held_.clear();
    return out;
}

PadOutput PadKeys::raceStarted() const {
    PadOutput out;
    sendKeys(raceKeysHeld(), true, out);
    return out;
}
