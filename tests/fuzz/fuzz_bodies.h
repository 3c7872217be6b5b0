// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzzers do with their bytes; the regression test does the same with
// every earlier finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "race/race.h"
#include "records/records.h"
#include "replay/replay.h"
#include "shell/shell.h"
#include "track/track.h"

// A property every input must keep; a broken one is a finding.
inline void fuzzCheck(bool property) {
    if (!property) std::abort();
}

// Any bytes as a track file: read, drawn, raced over for a while. The counts
// stay within their arrays and the car within the screen's margin.
inline void fuzzTrack(const uint8_t* data, size_t size) {
    HeadlessPlatform headless;  // fresh each run: its call count bounds one run, not the fuzzer
    resetGameState();
    setPlatform(&headless);
    GameFile file;
    if (file.openBytes(data, size)) readTrack(file);
    const TrackData& t = trackData;
    fuzzCheck(t.wallCount >= 0 && t.wallCount <= kMaxWallPoints);
    fuzzCheck(t.hazardCount >= 0 && t.hazardCount <= kMaxHazards);
    fuzzCheck(t.waterCount >= 0 && t.waterCount <= kMaxWaterMarks);
    fuzzCheck(t.blockCount >= 0 && t.blockCount <= kMaxBlockMarks);
    fuzzCheck(t.labelCount >= 0 && t.labelCount <= kMaxLabels);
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
        fuzzCheck(carState.screenX >= 5 && carState.screenX <= 635);
        fuzzCheck(carState.screenY >= 5 && carState.screenY <= 475);
        fuzzCheck(raceState.checkpointsPassed <= raceState.lap && raceState.lap <= 3);
        raceState.raceEnd = 0;
    }
    setPlatform(nullptr);
}

// Any bytes as a score file: read into the table and drawn. No name is longer
// than its field, and what is read is written back as it was read.
inline void fuzzScores(const uint8_t* data, size_t size) {
    HeadlessPlatform headless;  // fresh each run: its call count bounds one run, not the fuzzer
    resetGameState();
    setPlatform(&headless);
    decodeScoreTable(data, size, scoreTable);
    drawScoreTable(15);
    drawScoreTable(0);
    for (const ScoreEntry& e : scoreTable.rows) fuzzCheck(e.name.length <= 15);
    uint8_t out[kScoreFileSize];
    encodeScoreTable(scoreTable, out);
    // The bytes read come back, but for a name length the field cannot hold.
    for (size_t i = 0; i < size && i < kScoreFileSize; ++i) {
        if (i % kScoreRowSize == 0 && data[i] > 15)
            fuzzCheck(out[i] == 15);
        else
            fuzzCheck(out[i] == data[i]);
    }
    ScoreTable again{};
    decodeScoreTable(out, sizeof out, again);
    uint8_t twice[kScoreFileSize];
    encodeScoreTable(again, twice);
    fuzzCheck(std::memcmp(out, twice, sizeof out) == 0);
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
        fuzzCheck(!error.empty());
        return;
    }
    const std::vector<uint8_t> once = encodeReplay(r);
    Replay again;
    fuzzCheck(decodeReplay(once.data(), once.size(), again, error));
    fuzzCheck(encodeReplay(again) == once && once.size() == size);
}

// Bytes as the body of a race link, with its checksum made right: the text a
// careless writer, not a damaged copy, would give.
inline std::string sealedLink(std::vector<uint8_t> b) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const uint32_t c = crc32(b.data(), b.size());
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(c >> (8 * i)));
    std::string s;
    for (size_t i = 0; i < b.size(); i += 3) {
        const size_t n = std::min<size_t>(3, b.size() - i);
        uint32_t v = uint32_t(b[i]) << 16;
        if (n > 1) v |= uint32_t(b[i + 1]) << 8;
        if (n > 2) v |= b[i + 2];
        for (size_t k = 0; k <= n; ++k) s.push_back(alphabet[(v >> (18 - 6 * k)) & 63]);
    }
    return s;
}

// Any bytes as a race link, and again as a link's body with its checksum made
// right: refused with a reason, or read as a race that gives the same link back
// and, with its points, a replay file the reader takes.
inline void fuzzLink(const uint8_t* data, size_t size) {
    const std::string asText(reinterpret_cast<const char*>(data), size);
    for (const std::string& link : {asText, sealedLink({data, data + size})}) {
        Replay r;
        std::string error;
        if (!decodeReplayLink(link, r, error)) {
            fuzzCheck(!error.empty());
            continue;
        }
        fuzzCheck(encodeReplayLink(r) == replayLinkText(link));
        if (r.frames > 100000) continue;  // the points of a long race would only take time
        r.points.assign(r.frames, ReplayPoint{320, 240});
        const std::vector<uint8_t> file = encodeReplay(r);
        Replay back;
        fuzzCheck(decodeReplay(file.data(), file.size(), back, error));
    }
}
