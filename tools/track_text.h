// SPDX-License-Identifier: GPL-3.0-or-later
// The readable text form of a track file, for track authors. One element per line:
//
//   # a comment
//   start X1 Y1 X2 Y2          the start line (drawn, cyan)
//   checkpoint X1 Y1 X2 Y2     the checkpoint box (never drawn)
//   wall X Y                   the next wall point; walls join consecutive points
//   break                      the point (0, 0): ends one wall, the next point begins another
//   water X Y                  a water mark, glyph 247 in blue
//   block X Y                  a block mark, glyph 178 in brown
//   hazard X BASEY TOPY        a moving hazard bar
//   label X Y "TEXT"           a cyan label; \" \\ and \xNN escape, the rest is UTF-8
//
// and, so that any file at all can be written back byte for byte:
//
//   label X Y "TEXT" pad HEX   the bytes stored behind the text
//   count KIND N               a stored count other than the number of elements
//                              (KIND: walls, hazards, water, blocks, labels)
//   trailing HEX               bytes behind the end of the track
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "track/track.h"

struct TrackSource {
    struct Label {
        int16_t x = 0, y = 0;
        uint8_t length = 0;
        std::array<uint8_t, 255> bytes{};
    };
    std::vector<TrackPoint> walls;
    TrackRect start{};
    TrackRect checkpoint{};
    std::vector<Hazard> hazards;
    std::vector<TrackPoint> water;
    std::vector<TrackPoint> blocks;
    std::vector<Label> labels;
    // Counts as stored in the file, where they differ from the number of elements.
    std::optional<int16_t> wallCount, hazardCount, waterCount, blockCount, labelCount;
    std::vector<uint8_t> trailing;
};

// Errors read "FILE:LINE: what is wrong".
bool parseTrackSource(std::string_view text, std::string_view fileName, TrackSource& out,
                      std::string& error);
std::string dumpTrackSource(const TrackSource& track);

std::vector<uint8_t> encodeTrack(const TrackSource& track);
// Only complete files: one that ends inside a block is an error.
bool decodeTrack(const std::vector<uint8_t>& bytes, TrackSource& out, std::string& error);
