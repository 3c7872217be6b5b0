// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a replay's race again on the game's own code, on any platform.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "input/keyboard.h"
#include "race/race.h"
#include "records/records.h"
#include "replay/replay.h"
#include "track/track.h"

namespace fs = std::filesystem;

bool loadReplayFile(const std::string& path, Replay& r, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    if (!decodeReplay(bytes.data(), bytes.size(), r, error)) {
        error = path + ": " + error;
        return false;
    }
    if (!replayNamesItsTrack(r, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool replayNamesItsTrack(const Replay& r, std::string& error) {
    if (r.stem == TrackCatalogue[r.track].stem) return true;
    error = "track " + std::to_string(r.track) + " is " +
            std::string(TrackCatalogue[r.track].stem) + ", not " + r.stem;
    return false;
}

std::string findReplayTrack(const Replay& r, const std::string& replayPath, std::string& error) {
    const std::string name = trackFileName(r.track);
    fs::path beside = fs::path(replayPath).parent_path();
    if (beside.empty()) beside = ".";
    bool changed = false;
    for (const fs::path& dir : {beside, fs::path(".")}) {
        uint32_t crc, size;
        if (!fileChecksum((dir / name).string(), crc, size)) continue;
        if (crc == r.trackChecksum && size == r.trackSize) return dir.string();
        changed = true;
    }
    error = changed ? name +
                          " has changed since this race was driven on it; the replay "
                          "cannot be run on another course"
                    : "cannot find " + name + " beside the replay or in the current folder";
    return {};
}

std::vector<std::string> runReplay(const Replay& r, const std::string& trackDir, Platform& inner,
                                   const ReplayRunOptions& options) {
    resetGameState();
    applyReplayStart(r);
    RaceReplayHooks hooks;
    ReplayPlayer player(inner, r, hooks);
    player.onFrame = options.onFrame;
    setPlatform(&player);
    struct Restore {
        Platform& p;
        ~Restore() { setPlatform(&p); }
    } restore{inner};
    std::vector<std::string> d;
    try {
        const fs::path here = fs::current_path();
        fs::current_path(trackDir);
        try {
            raceSetup();
        } catch (...) {
            fs::current_path(here);
            throw;
        }
        fs::current_path(here);
        do {
            raceFrame();
        } while (!raceLoopDone());
        raceState.raceEnd = 'e';
        player.toneOff();
        player.pause(500);
        removeKeyboardHandler();
    } catch (const ReplayPlayer::RanOver&) {
        removeKeyboardHandler();  // the frame count among the differences tells of it
    }
    for (const std::string& s : player.differences()) d.push_back(s);
    if (options.points) *options.points = player.derivedPoints();
    Replay outcome;
    hooks.raceEnded(outcome);
    for (int k = 0; k < 3; ++k)
        for (int f = 0; f < 4; ++f)
            if (outcome.lapTimes[k][f] != r.lapTimes[k][f]) {
                d.push_back("lap " + std::to_string(k + 1) + " took another time");
                break;
            }
    if (outcome.topSpeed != r.topSpeed)
        d.push_back("the top speed came out " + std::to_string(outcome.topSpeed) + ", not " +
                    std::to_string(r.topSpeed));
    if (outcome.screenChecksum != r.screenChecksum)
        d.push_back("the screen after the last frame is not the recorded one");
    if (options.showResults) showResults();
    return d;
}
