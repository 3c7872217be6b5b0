// SPDX-License-Identifier: GPL-3.0-or-later
#include "replay_run.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "input/keyboard.h"
#include "platform/headless/headless.h"
#include "race/race.h"
#include "records/records.h"
#include "replay/replay.h"
#include "shell/shell.h"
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
    if (r.stem != TrackCatalogue[r.track].stem) {
        error = path + ": track " + std::to_string(r.track) + " is " +
                std::string(TrackCatalogue[r.track].stem) + ", not " + r.stem;
        return false;
    }
    return true;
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

bool replayFromLink(std::string_view link, const std::string& near, Replay& r, std::string& error) {
    if (!decodeReplayLink(link, r, error)) return false;
    const std::string dir = findReplayTrack(r, near, error);
    if (dir.empty()) return false;
    HeadlessPlatform headless;
    ReplayRunOptions options;
    options.points = &r.points;
    const std::vector<std::string> d = runReplay(r, dir, headless, options);
    if (!d.empty() || r.points.size() != r.frames) {
        error = "the link's race does not come out as the link says";
        for (const std::string& s : d) error += "; " + s;
        return false;
    }
    return true;
}
