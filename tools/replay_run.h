// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a replay's race again on the game's own code, on any platform.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "replay/replay.h"

// Reads and decodes a replay file; false with a sentence in `error`.
bool loadReplayFile(const std::string& path, Replay& r, std::string& error);

// The folder holding the replay's track file as it was when the race was
// driven: the replay's own folder, else the current one. Empty, with a sentence
// in `error`, when the file is missing or has changed.
std::string findReplayTrack(const Replay& r, const std::string& replayPath, std::string& error);

struct ReplayRunOptions {
    // After each frame's pause, with the frame's number (from 1).
    std::function<void(uint32_t frame)> onFrame;
    // Shows the results screen after the race, as the game does.
    bool showResults = false;
    // For a replay without car points (from a link): where the race's go.
    std::vector<ReplayPoint>* points = nullptr;
};

// Runs the race with `inner` underneath (headless for a check, the window to
// watch it) from the track file in trackDir. Returns what differed from the
// recording: nothing when every frame's car point, every clock reading and
// every lap time came out the same.
std::vector<std::string> runReplay(const Replay& r, const std::string& trackDir, Platform& inner,
                                   const ReplayRunOptions& options = {});

// The replay a link holds, its car points given back by running it headless on
// the track found beside `near` or in the current folder; false with a sentence
// when the link is not sound or the race does not come out as the link says.
bool replayFromLink(std::string_view link, const std::string& near, Replay& r, std::string& error);
