// SPDX-License-Identifier: GPL-3.0-or-later
#include "replay_fixture.h"

#include "replay/replay.h"

std::vector<uint8_t> standingReplay(const std::vector<uint8_t>& trk, int16_t x, int16_t y,
                                    uint32_t frames) {
    Replay r;
    r.track = 1;
    r.stem = "oval";
    r.trackChecksum = crc32(trk.data(), trk.size());
    r.trackSize = static_cast<uint32_t>(trk.size());
    r.points.assign(frames, ReplayPoint{x, y});
    r.frames = frames;
    return encodeReplay(r);
}

std::vector<std::pair<int, int>> replayCarPoints(const std::vector<uint8_t>& file) {
    Replay r;
    std::string error;
    std::vector<std::pair<int, int>> points;
    if (!decodeReplay(file.data(), file.size(), r, error)) return points;
    for (const ReplayPoint& p : r.points) points.emplace_back(p.x, p.y);
    return points;
}
