// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a replay's race again on the game's own code, on any platform.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "input/keyboard.h"
#include "race/race.h"
#include "records/records.h"
#include "replay/replay.h"
#include "track/track.h"

namespace fs = std::filesystem;

bool loadReplayFile(const std::string& path, Replay& r, std::string& error,
                    std::vector<uint8_t>* read) {
    // Not blocking on a FIFO, and nothing read before the file is known to be one
    // a race could have made.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    const char* refused = nullptr;
    if (::fstat(fd, &st) != 0)
        refused = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        refused = "a folder, not a replay";
    else if (!S_ISREG(st.st_mode))
        refused = S_ISFIFO(st.st_mode) ? "a FIFO, not a replay" : "a device, not a replay";
    else if (uint64_t(st.st_size) > kReplayMaxFileSize)
        refused = "larger than any replay a race can make";
    std::vector<uint8_t> bytes;
    if (!refused) {
        bytes.resize(size_t(st.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) refused = std::strerror(errno);
            if (n <= 0) break;
            done += size_t(n);
        }
        bytes.resize(done);
    }
    ::close(fd);
    if (refused) {
        error = path + ": " + refused;
        return false;
    }
    if (!decodeReplay(bytes.data(), bytes.size(), r, error)) {
        error = path + ": " + error;
        return false;
    }
    if (!replayNamesItsTrack(r, error)) {
        error = path + ": " + error;
        return false;
    }
    if (read) *read = std::move(bytes);
    return true;
}

bool replayNamesItsTrack(const Replay& r, std::string& error) {
    if (r.stem == TrackCatalogue[r.track].stem) return true;
    error = "track " + std::to_string(r.track) + " is " +
            std::string(TrackCatalogue[r.track].stem) + ", not " + r.stem;
    return false;
}

std::vector<std::string> replayTrackFolders(const std::string& replayPath,
                                            const std::vector<std::string>& more) {
    fs::path beside = fs::path(replayPath).parent_path();
    if (beside.empty()) beside = ".";
    std::vector<std::string> dirs = {beside.string(), "."};
    dirs.insert(dirs.end(), more.begin(), more.end());
    return dirs;
}

std::string findReplayTrack(const Replay& r, const std::string& replayPath, std::string& error,
                            const std::vector<std::string>& more) {
    const std::string name = trackFileName(r.track);
    bool changed = false;
    for (const std::string& dir : replayTrackFolders(replayPath, more)) {
        uint32_t crc, size;
        if (dir.empty() || !fileChecksum((fs::path(dir) / name).string(), crc, size)) continue;
        if (crc == r.trackChecksum && size == r.trackSize) return dir;
        changed = true;
    }
    if (changed) {
        error = name +
                " has changed since this race was driven on it; the replay cannot be run on "
                "another course";
    } else if (more.empty()) {
        error = "cannot find " + name + " beside the replay or in the current folder";
    } else {
        std::vector<std::string> dirs;
        for (const std::string& d : replayTrackFolders(replayPath, more))
            if (!d.empty()) dirs.push_back(d);
        error = "cannot find " + name + " in";
        for (size_t i = 0; i < dirs.size(); ++i)
            error += (i == 0 ? " " : i + 1 == dirs.size() ? " or " : ", ") + dirs[i];
    }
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
