// SPDX-License-Identifier: GPL-3.0-or-later
// Replay files made for the window tests, apart from Xlib, whose names clash
// with the game's.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// A replay on OVAL-1 (whose track file is `trk`) whose car stood at (x, y) for
// `frames` frames.
std::vector<uint8_t> standingReplay(const std::vector<uint8_t>& trk, int16_t x, int16_t y,
                                    uint32_t frames);

// The car's screen point in every frame of a replay file; empty when it does not
// read as one.
std::vector<std::pair<int, int>> replayCarPoints(const std::vector<uint8_t>& file);
