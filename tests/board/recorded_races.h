// SPDX-License-Identifier: GPL-3.0-or-later
// Replays for the board's tests and benchmarks: the autopilot's race on a
// shipped course, recorded as the game records it, and replays edited and then
// mended so that everything `zuzu-replay check` compares agrees with the edit.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/board.h"
#include "common/session.h"
#include "input/keyboard.h"
#include "platform/headless/headless.h"
#include "race/race.h"
#include "replay/replay.h"
#include "scenario/autopilot.h"
#include "track/track.h"

inline std::string gameDir() {
    return std::string(ZUZU_BINARY_DIR) + "/game";
}

// The shipped courses as the board loads them, with its private copy.
inline const BoardCourses& shippedCourses() {
    static BoardCourses courses;
    static const bool loaded = [] {
        std::string error;
        if (!loadBoardCourses(gameDir(), courses, error)) throw std::runtime_error(error);
        return true;
    }();
    (void)loaded;
    return courses;
}

// Runs `body` with the copy of the courses as the working directory.
template <class F>
void inGameDir(F body) {
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(shippedCourses().dir);
    body();
    std::filesystem::current_path(here);
}

// One race on `track` through the recorder: the autopilot's three laps, or Esc at
// frame `escAt`. With sound effects unless `quietRace`. With `standFirst`, the
// car stands that many frames on the start line before it drives: a long race to
// run again.
inline Replay recordRace(int track, uint32_t escAt = 0, bool quietRace = false,
                         uint32_t standFirst = 0) {
    struct Capture : RaceReplayHooks {
        Replay got;
        void recorded(const Replay& r) override { got = r; }
    } capture;
    resetGameState();
    HeadlessPlatform headless;
    headless.limits = {int64_t(1) << 40, size_t(1) << 30};
    headless.callWarmer = false;
    ReplayRecorder recorder(headless, capture);
    setPlatform(&recorder);
    selectedTrack = static_cast<int16_t>(track);
    gameSettings = quietRace ? GameSettings{0, 0} : GameSettings{40, 200};
    Autopilot pilot(Autopilot::loadLine(std::string(TrackCatalogue[track].stem)));
    uint32_t frame = 0;
    headless.onPause = [&](int ms) {
        if (ms != kFramePause || !headless.keyboardHandler()) return;
        if (++frame <= standFirst) return;
        if (frame == escAt || frame > standFirst + 60000) headless.deliverKeyboardByte(1);
        if (!escAt) pilot.frame(headless);
    };
    inGameDir([&] {
        raceSetup();
        do {
            raceFrame();
        } while (!raceLoopDone());
        platform().toneOff();
        platform().pause(500);
        removeKeyboardHandler();
    });
    setPlatform(nullptr);
    return capture.got;
}

// The autopilot's race on each course, recorded once for the whole program.
inline const Replay& autopilotRace(int track) {
    static std::map<int, Replay> races;
    auto it = races.find(track);
    if (it == races.end()) it = races.emplace(track, recordRace(track)).first;
    return it->second;
}

inline std::vector<uint8_t> autopilotBytes(int track) {
    return encodeReplay(autopilotRace(track));
}

// After its inputs were edited: runs the race again and writes down what came of
// it as the recording, as anyone with the game's code can.
inline std::vector<uint8_t> mended(Replay r) {
    HeadlessPlatform again;
    runReplay(r, shippedCourses().dir, again);
    RaceReplayHooks outcome;
    outcome.raceEnded(r);
    return encodeReplay(r);
}

// A clock reading moved by `hundredths` (may be negative), across midnight as
// a real clock would be.
inline void shiftReading(TimeOfDay& t, int hundredths) {
    int64_t all = ((t.hours * 60LL + t.minutes) * 60 + t.seconds) * 100 + t.hundredths + hundredths;
    all = (all % 8640000 + 8640000) % 8640000;
    t.hundredths = static_cast<int16_t>(all % 100);
    t.seconds = static_cast<int16_t>(all / 100 % 60);
    t.minutes = static_cast<int16_t>(all / 6000 % 60);
    t.hours = static_cast<int16_t>(all / 360000);
}
