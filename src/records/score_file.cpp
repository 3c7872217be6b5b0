// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/texts.h"
#include "platform/platform.h"
#include "race/race.h"
#include "records/records.h"
#include "track/track.h"

ScoreTable scoreTable;

void encodeScoreTable(const ScoreTable& table, uint8_t out[kScoreFileSize]) {
    for (int k = 0; k < kScoreRows; ++k) {
        const ScoreEntry& e = table.rows[k];
        uint8_t* row = out + k * kScoreRowSize;
        row[0] = e.name.length;
        std::memcpy(row + 1, e.name.text, 15);
        const uint32_t t = static_cast<uint32_t>(e.time);
        for (int b = 0; b < 4; ++b) row[16 + b] = static_cast<uint8_t>(t >> (8 * b));
        const uint16_t s = static_cast<uint16_t>(e.topSpeed);
        row[20] = static_cast<uint8_t>(s);
        row[21] = static_cast<uint8_t>(s >> 8);
    }
}

void decodeScoreTable(const uint8_t* bytes, size_t n, ScoreTable& table) {
    uint8_t image[kScoreFileSize];
    encodeScoreTable(table, image);
    std::memcpy(image, bytes, std::min(n, kScoreFileSize));
    for (int k = 0; k < kScoreRows; ++k) {
        ScoreEntry& e = table.rows[k];
        const uint8_t* row = image + k * kScoreRowSize;
        // A longer name than the field holds comes only from elsewhere.
        e.name.length = std::min<uint8_t>(row[0], 15);
        std::memcpy(e.name.text, row + 1, 15);
        uint32_t t = 0;
        for (int b = 0; b < 4; ++b) t |= uint32_t(row[16 + b]) << (8 * b);
        e.time = static_cast<int32_t>(t);
        e.topSpeed = static_cast<int16_t>(row[20] | (row[21] << 8));
    }
}

void readScoreFile(std::string_view fileName) {
    GameFile file;
    if (!file.openExisting(fileName)) return;
    uint8_t bytes[kScoreFileSize];
    const size_t n = file.read(bytes, sizeof bytes);
    decodeScoreTable(bytes, n, scoreTable);
}

bool writeScoreFile(std::string_view fileName) {
    uint8_t bytes[kScoreFileSize];
    encodeScoreTable(scoreTable, bytes);
    return replaceFile(fileName, bytes, sizeof bytes);
}

void fillFreshScoreTable() {
    for (ScoreEntry& e : scoreTable.rows) {
        // Only the length and the 13 characters change; the rest keeps what the
        // table held.
        e.name.length = 13;
        std::memcpy(e.name.text, "Zuzu Pelimies", 13);
        e.time = 30000;
        e.topSpeed = 100;
    }
}

void clearScoreFile(int16_t trackNumber) {
    const std::string_view stem = TrackCatalogue[trackNumber].stem;
    consoleWriteLine(std::string(gameText(Text::Clearing)) + std::string(stem) + ".scr");
    fillFreshScoreTable();
    if (!writeScoreFile(scoreFileName(trackNumber)))
        reportNotWritten(scoreFileName(trackNumber), errno);
}

void showScoreTable(std::string_view fileName, uint8_t colour) {
    readScoreFile(fileName);
    drawScoreTable(colour);
}

void drawScoreTable(uint8_t colour) {
    setColour(colour);
    setTextSize(1);
    drawText(280, 80, gameText(Text::NameHeading));
    drawText(419, 80, gameText(Text::TimeHeading));
    drawText(500, 80, "Top speed");
    for (int k = 0; k < kScoreRows; ++k) {
        const ScoreEntry& e = scoreTable.rows[k];
        const int y = 100 + 10 * k;
        drawText(280, y, e.name.view());
        const int32_t t = e.time;
        drawTime(400, static_cast<int16_t>(y), static_cast<uint16_t>((t / 6000) % 60),
                 static_cast<uint16_t>((t / 100) % 60), static_cast<uint16_t>(t % 100), colour);
        char buf[12];
        drawText(500, y, intToText(e.topSpeed, buf));
    }
}
