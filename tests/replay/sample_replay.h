// SPDX-License-Identifier: GPL-3.0-or-later
// A replay with every field set, for the tests of the file and of the link.
#pragma once

#include "replay/replay.h"

inline Replay sampleReplay() {
    Replay r;
    r.track = 3;
    r.stem = "star";
    r.trackChecksum = 0xDEADBEEF;
    r.trackSize = 4242;
    r.recordedAt = 1798000000;
    r.start.random = 0x0123456789ABCDEFULL;
    r.start.carFrame = 3;
    r.start.hazardFrame = 2;
    r.start.engineAccumulator = 0.30000000000006821;
    r.start.hazardColours[0] = 14;
    r.start.textSize = 1;
    r.start.lapText = "3";
    r.start.engineHz = 40;
    r.start.beepHz = 200;
    r.lapTimes[0][2] = 9;
    r.lapTimes[0][3] = 57;
    r.lapTimes[1][0] = -23;  // a lap across midnight
    r.topSpeed = 200;
    r.screenChecksum = 77;
    r.frames = 3;
    r.points = {{320, 240}, {321, 240}, {639, 479}};
    r.keys = {{1, 72}, {1, 48}, {3, 200}, {4, 176}};
    r.clock = {{23, 59, 59, 99}, {0, 0, 0, 1}};
    return r;
}
