// SPDX-License-Identifier: GPL-3.0-or-later
// The track subsystem: the fixed catalogue of twelve tracks, the track file with
// its drawing, and the moving hazards. During a race the track exists only as
// pixels: the car meets it by reading colours back from the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/types.h"

struct TrackEntry {
    std::string_view stem;
    std::string_view title;
    std::string_view englishTitle;  // the title in the English set, no wider
};

constexpr int kTrackCount = 12;

// Rows 1..12; row 0 is unused.
extern const TrackEntry TrackCatalogue[kTrackCount + 1];

// The title the menu shows, in the game's language.
std::string_view trackTitle(int track);
std::string trackFileName(int track);  // "<stem>.trk"
std::string scoreFileName(int track);  // "<stem>.scr"

struct TrackPoint {
    int16_t x, y;
};

struct TrackRect {
    int16_t x1, y1, x2, y2;
};

struct Hazard {
    int16_t x, baseY, topY;
};

struct TrackLabel {
    int16_t x, y;
    CountedText<255> text;
};

constexpr int kMaxWallPoints = 501;
constexpr int kMaxHazards = 6;
constexpr int kMaxWaterMarks = 101;
constexpr int kMaxBlockMarks = 101;
constexpr int kMaxLabels = 11;

struct TrackData {
    int16_t wallCount;
    TrackPoint wallPoints[kMaxWallPoints];
    TrackRect startLine;
    TrackRect checkpointBox;
    int16_t hazardCount;
    Hazard hazards[kMaxHazards];
    int16_t waterCount;
    TrackPoint waterMarks[kMaxWaterMarks];
    int16_t blockCount;
    TrackPoint blockMarks[kMaxBlockMarks];
    int16_t labelCount;
    TrackLabel labels[kMaxLabels];
};

extern TrackData trackData;

// Colours of the track's elements.
constexpr uint8_t kStartLineColour = 3;
constexpr uint8_t kWaterColour = 1;
constexpr uint8_t kBlockColour = 6;
constexpr uint8_t kLabelColour = 3;
constexpr uint8_t kWallColour = 10;
constexpr uint8_t kWaterGlyph = 247;
constexpr uint8_t kBlockGlyph = 178;

constexpr size_t kLabelRecordSize = 260;

void loadTrack(std::string_view fileName);
void drawTrack();

// Reads a track from a byte stream the way loadTrack reads its file; used by
// loadTrack and by the tools, which work on memory.
class GameFile;
void readTrack(GameFile& file);

struct HazardState {
    int16_t offset;  // the dot is at row baseY - offset
    int16_t step;    // +1 rising, -1 falling
    uint8_t colour;  // 14 while rising, 0 while falling
};

extern HazardState hazardStates[kMaxHazards];

void resetHazards();
void stepHazards();
