// What the fuzzers do with their bytes; the regression test does the same with
// every earlier finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/replay.h"
#include "race/race.h"
#include "records/records.h"
#include "shell/shell.h"
#include "track/track.h"

// Any bytes as a track file: read, drawn, raced over for a while.
inline void fuzzTrack(const uint8_t* data, size_t size) {
    static HeadlessPlatform headless;
    resetGameState();
    setPlatform(&headless);
    GameFile file;
    if (file.openBytes(data, size)) readTrack(file);
    drawTrack();
    resetCar();
    resetHazards();
    carState.speed = 1.0;
    for (int i = 0; i < 64; ++i) {
        stepHazards();
        stepPhysics();
        drawCar();
        checkTerrain();
        checkLaps();
        raceState.raceEnd = 0;
    }
    setPlatform(nullptr);
}

// Any bytes as a score file: read into the table and drawn.
inline void fuzzScores(const uint8_t* data, size_t size) {
    static HeadlessPlatform headless;
    resetGameState();
    setPlatform(&headless);
    decodeScoreTable(data, size, scoreTable);
    drawScoreTable(15);
    drawScoreTable(0);
    uint8_t out[kScoreFileSize];
    encodeScoreTable(scoreTable, out);
    setPlatform(nullptr);
}

// Any bytes as a replay: refused with a reason, or read whole and written back
// byte for byte.
inline void fuzzReplay(const uint8_t* data, size_t size) {
    Replay r;
    std::string error;
    if (!decodeReplay(data, size, r, error)) {
        if (error.empty()) __builtin_trap();
        return;
    }
    const std::vector<uint8_t> again = encodeReplay(r);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) __builtin_trap();
}
