// SPDX-License-Identifier: GPL-3.0-or-later
// The headless twin of the SDL backend: the same screen in memory, virtual time,
// keys from a script. Same script, same result, bit for bit.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

// Thrown when the game asks for a key and the script has none left.
struct ScriptEnded {};

// Thrown when a run goes past the twin's limits, whatever the game under test
// does: a broken build ends in seconds, saying how far it got.
struct RunawayGame {
    std::string what;
};

class HeadlessPlatform : public Platform {
  public:
    struct Tone {
        int hz;
        int64_t startMs;
        int64_t stopMs;  // -1 while it sounds
    };

    // A run's bounds: calls to the platform (every frame makes at least two) and
    // the tones and events it keeps a record of.
    struct Limits {
        int64_t calls = 1'000'000;
        size_t records = 200'000;
    };
    // Bounds that a recorded race of any length stays within (a replay holds at
    // most 2^24 frames, each a handful of calls and at most two tones): for
    // running a replay again, where the race's own end is the only bound.
    static constexpr Limits kAnyRace{int64_t(1) << 27, size_t(1) << 25};
    // What the twin was asked, in order, when `recordEvents` is on.
    struct Event {
        enum Kind : uint8_t { Pause, ToneOn, ToneOff, TimeOfDay, ReadKey } kind;
        int value;  // ms of a pause, hz of a tone
        bool operator==(const Event&) const = default;
    };

    Limits limits;
    int64_t calls = 0;
    bool recordEvents = false;
    std::vector<Event> events;
    // How many times a keyboard handler was put in place: one per race.
    int handlerInstalls = 0;

    // Key reader codes, read in order.
    std::deque<int> keys;
    // Runs at the start of every pause, before virtual time moves on.
    std::function<void(int ms)> onPause;
    // Runs whenever the game waits for a key, before the script is read.
    std::function<void()> onKeyWait;
    TimeOfDay startTime{12, 0, 0, 0};

    int64_t nowMs = 0;
    std::vector<Tone> tones;
    // Everything the terminal was told, in order: lines in code page 437 as
    // written, and kTerminalCleared for each clearing of the text screen.
    static constexpr const char* kTerminalCleared = "\f";
    std::vector<std::string> terminal;
    int terminalColour = 7;
    bool graphics = false;
    // What the game last said yes and no are (setKeyAnswers).
    int answerYes = 0, answerNo = 0;
    int graphicsEntries = 0;
    // Whether each pause calls the race's warmer, as the SDL backend's pauses do:
    // then every headless race shows that it changes nothing.
    bool callWarmer = true;

    void typeText(std::string_view cp437);
    void typeExtended(int scanCode);
    // A keyboard byte as the keyboard sends it: to the handler, or lost.
    void deliverKeyboardByte(uint8_t b);
    bool toneSounding() const;

    void enterGraphics() override;
    void leaveGraphics() override;
    bool inGraphics() const override { return graphics; }
    int readKey() override;
    void setKeyAnswers(int yes, int no) override {
        answerYes = yes;
        answerNo = no;
    }
    void pause(int ms) override;
    TimeOfDay timeOfDay() override;
    void toneOn(int hz) override;
    void toneOff() override;
    void setKeyboardHandler(KeyboardByteHandler handler) override {
        if (handler) ++handlerInstalls;
        handler_ = handler;
    }
    KeyboardByteHandler keyboardHandler() const override { return handler_; }
    void setPauseWarmer(void (*warm)()) override { warmer_ = warm; }
    void terminalWriteLine(std::string_view cp437) override;
    void terminalSetColour(int colour) override { terminalColour = colour; }
    void terminalClear() override;

  private:
    void call(Event::Kind kind, int value);
    KeyboardByteHandler handler_ = nullptr;
    void (*warmer_)() = nullptr;
};
