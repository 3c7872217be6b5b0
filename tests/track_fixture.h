// SPDX-License-Identifier: GPL-3.0-or-later
// Track files for tests, built from their parts.
#pragma once

#include <string>
#include <vector>

#include "track_text.h"

inline TrackSource trackWith(std::vector<TrackPoint> walls, TrackRect start = {100, 100, 100, 140},
                             TrackRect checkpoint = {400, 300, 420, 340}) {
    TrackSource t;
    t.walls = std::move(walls);
    t.start = start;
    t.checkpoint = checkpoint;
    return t;
}

inline TrackSource::Label labelOf(int16_t x, int16_t y, const std::string& text) {
    TrackSource::Label l;
    l.x = x;
    l.y = y;
    l.length = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), l.bytes.begin());
    return l;
}
