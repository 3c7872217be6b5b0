// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/headless/headless.h"

void HeadlessPlatform::call(Event::Kind kind, int value) {
    if (++calls > limits.calls)
        throw RunawayGame{"more than " + std::to_string(limits.calls) +
                          " platform calls, virtual time " + std::to_string(nowMs / 1000) + " s"};
    if (!recordEvents) return;
    if (events.size() >= limits.records)
        throw RunawayGame{"more than " + std::to_string(limits.records) + " events"};
    events.push_back({kind, value});
}

void HeadlessPlatform::typeText(std::string_view cp437) {
    for (unsigned char c : cp437) keys.push_back(c);
}

void HeadlessPlatform::typeExtended(int scanCode) {
    keys.push_back(0);
    keys.push_back(scanCode);
}

void HeadlessPlatform::deliverKeyboardByte(uint8_t b) {
    if (handler_) handler_(b);
}

bool HeadlessPlatform::toneSounding() const {
    return !tones.empty() && tones.back().stopMs < 0;
}

void HeadlessPlatform::enterGraphics() {
    graphics = true;
    ++graphicsEntries;
}

void HeadlessPlatform::leaveGraphics() {
    graphics = false;
}

int HeadlessPlatform::readKey() {
    call(Event::ReadKey, 0);
    if (onKeyWait) onKeyWait();
    if (keys.empty()) throw ScriptEnded{};
    int k = keys.front();
    keys.pop_front();
    return k;
}

void HeadlessPlatform::pause(int ms) {
    call(Event::Pause, ms);
    if (onPause) onPause(ms);
    if (callWarmer && warmer_ && ms > 0) warmer_();
    if (ms > 0) nowMs += ms;
}

TimeOfDay HeadlessPlatform::timeOfDay() {
    call(Event::TimeOfDay, 0);
    int64_t start = ((startTime.hours * 60LL + startTime.minutes) * 60 + startTime.seconds) * 100 +
                    startTime.hundredths;
    int64_t t = (start + nowMs / 10) % (24LL * 360000);
    TimeOfDay tod;
    tod.hundredths = static_cast<int16_t>(t % 100);
    tod.seconds = static_cast<int16_t>(t / 100 % 60);
    tod.minutes = static_cast<int16_t>(t / 6000 % 60);
    tod.hours = static_cast<int16_t>(t / 360000);
    return tod;
}

void HeadlessPlatform::toneOn(int hz) {
    call(Event::ToneOn, hz);
    if (hz <= 18) return;
    if (toneSounding()) {
        if (tones.back().hz == hz) return;
        tones.back().stopMs = nowMs;
    }
    if (tones.size() >= limits.records)
        throw RunawayGame{"more than " + std::to_string(limits.records) + " tones"};
    tones.push_back({hz, nowMs, -1});
}

void HeadlessPlatform::toneOff() {
    call(Event::ToneOff, 0);
    if (toneSounding()) tones.back().stopMs = nowMs;
}

void HeadlessPlatform::terminalWriteLine(std::string_view cp437) {
    if (terminal.size() >= limits.records)
        throw RunawayGame{"more than " + std::to_string(limits.records) + " terminal lines"};
    terminal.emplace_back(cp437);
}

void HeadlessPlatform::terminalClear() {
    terminal.emplace_back(kTerminalCleared);
}
