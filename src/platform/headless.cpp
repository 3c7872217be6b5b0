#include "platform/headless.h"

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
    if (onKeyWait) onKeyWait();
    if (keys.empty()) throw ScriptEnded{};
    int k = keys.front();
    keys.pop_front();
    return k;
}

void HeadlessPlatform::pause(int ms) {
    if (onPause) onPause(ms);
    if (callWarmer && warmer_ && ms > 0) warmer_();
    if (ms > 0) nowMs += ms;
}

TimeOfDay HeadlessPlatform::timeOfDay() {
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
    if (hz <= 18) return;
    if (toneSounding()) {
        if (tones.back().hz == hz) return;
        tones.back().stopMs = nowMs;
    }
    tones.push_back({hz, nowMs, -1});
}

void HeadlessPlatform::toneOff() {
    if (toneSounding()) tones.back().stopMs = nowMs;
}

void HeadlessPlatform::terminalWriteLine(std::string_view cp437) {
    terminal.emplace_back(cp437);
}

void HeadlessPlatform::terminalClear() {
    terminal.emplace_back(kTerminalCleared);
}
