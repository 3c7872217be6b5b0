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

// Any bytes as a replay, with the file's checksum made right so that the reader
// gets past it: refused with a reason, or read whole, and what is written from it
// reads back the same.
inline void fuzzReplay(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (size >= 4) {
        const uint32_t c = crc32(bytes.data(), size - 4);
        for (int i = 0; i < 4; ++i) bytes[size - 4 + i] = static_cast<uint8_t>(c >> (8 * i));
    }
    Replay r;
    std::string error;
    if (!decodeReplay(bytes.data(), size, r, error)) {
        if (error.empty()) __builtin_trap();
        return;
    }
    const std::vector<uint8_t> once = encodeReplay(r);
    Replay again;
    if (!decodeReplay(once.data(), once.size(), again, error)) __builtin_trap();
    if (encodeReplay(again) != once || once.size() != size) __builtin_trap();
}
