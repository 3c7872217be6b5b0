// SPDX-License-Identifier: GPL-3.0-or-later
// Records: the score files with their table, and the placing of a race's best lap.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/types.h"

struct ScoreEntry {
    CountedText<15> name;
    int32_t time;  // hundredths of a second
    int16_t topSpeed;
};

constexpr int kScoreRows = 20;
constexpr size_t kScoreRowSize = 22;
constexpr size_t kScoreFileSize = kScoreRows * kScoreRowSize;

struct ScoreTable {
    ScoreEntry rows[kScoreRows];
};

extern ScoreTable scoreTable;

// The table as the file holds it, little-endian whatever the host.
void encodeScoreTable(const ScoreTable& table, uint8_t out[kScoreFileSize]);
// Only the first n bytes change the table; a file shorter than 440 bytes replaces
// only the bytes it holds.
void decodeScoreTable(const uint8_t* bytes, size_t n, ScoreTable& table);

// Reads the file into scoreTable; a missing file leaves it as it was.
void readScoreFile(std::string_view fileName);
// Writes scoreTable in one rename; false when the old file stays.
bool writeScoreFile(std::string_view fileName);

// 20 rows of "Zuzu Pelimies", 5:0:0 and 100.
void fillFreshScoreTable();
void clearScoreFile(int16_t trackNumber);
void showScoreTable(std::string_view fileName, uint8_t colour);
// The table in memory, as showScoreTable draws it.
void drawScoreTable(uint8_t colour);

// The place, 1..20, that a lap of `time` wins in the table: below the rows of an
// equal time; 0 when it wins none.
int placeFor(const ScoreTable& table, int32_t time);

// The row this copy of the game last wrote into a score file, and where: the
// place the player was shown in the end, and the row the kept replays follow.
struct Placing {
    int16_t track;  // 0 before the first placing
    int place;      // 1..20
    ScoreEntry entry;
};
extern Placing lastPlacing;

void recordBestLap();
void showResults();
