// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>

#include "platform/platform.h"
#include "track/track.h"

TrackData trackData;

namespace {

// Stores the bytes of one read into 16-bit fields, low byte first whatever the
// host; a read cut short by the end of the file changes only the bytes it had.
void storeWords(int16_t* fields, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint16_t v = static_cast<uint16_t>(fields[i / 2]);
        if (i % 2 == 0)
            v = static_cast<uint16_t>((v & 0xFF00) | bytes[i]);
        else
            v = static_cast<uint16_t>((v & 0x00FF) | (bytes[i] << 8));
        fields[i / 2] = static_cast<int16_t>(v);
    }
}

bool readWords(GameFile& file, int16_t* fields, size_t words) {
    uint8_t buf[kMaxWallPoints * 4];
    size_t want = words * 2;
    size_t got = file.read(buf, want);
    storeWords(fields, buf, got);
    return got == want;
}

// The surplus records of an oversized count are skipped, so that the blocks after
// it are still read from their right offsets.
void skipSurplus(GameFile& file, int16_t rawCount, int capacity, size_t recordSize) {
    if (rawCount > capacity) file.skip(static_cast<size_t>(rawCount - capacity) * recordSize);
}

template <typename Record>
void readRecords(GameFile& file, int16_t& count, Record* records, int capacity) {
    int16_t raw = count;
    readWords(file, &raw, 1);
    count = static_cast<int16_t>(std::clamp<int>(raw, 0, capacity));
    static_assert(sizeof(Record) % 2 == 0);
    readWords(file, reinterpret_cast<int16_t*>(records), count * sizeof(Record) / 2);
    skipSurplus(file, raw, capacity, sizeof(Record));
}

void readLabels(GameFile& file) {
    int16_t raw = trackData.labelCount;
    readWords(file, &raw, 1);
    trackData.labelCount = static_cast<int16_t>(std::clamp<int>(raw, 0, kMaxLabels));
    for (int i = 0; i < trackData.labelCount; ++i) {
        TrackLabel& label = trackData.labels[i];
        uint8_t buf[kLabelRecordSize];
        size_t got = file.read(buf, sizeof buf);
        storeWords(&label.x, buf, std::min<size_t>(got, 2));
        if (got > 2) storeWords(&label.y, buf + 2, std::min<size_t>(got - 2, 2));
        if (got > 4) label.text.length = buf[4];
        if (got > 5) std::copy(buf + 5, buf + got, label.text.text);
    }
    skipSurplus(file, raw, kMaxLabels, kLabelRecordSize);
}

}  // namespace

void readTrack(GameFile& file) {
    TrackData& t = trackData;
    readRecords(file, t.wallCount, t.wallPoints, kMaxWallPoints);
    readWords(file, &t.startLine.x1, 4);
    readWords(file, &t.checkpointBox.x1, 4);
    readRecords(file, t.hazardCount, t.hazards, kMaxHazards);
    readRecords(file, t.waterCount, t.waterMarks, kMaxWaterMarks);
    readRecords(file, t.blockCount, t.blockMarks, kMaxBlockMarks);
    readLabels(file);
}

void loadTrack(std::string_view fileName) {
    GameFile file;
    if (file.openExisting(fileName)) readTrack(file);
    file.close();
    drawTrack();
}

void drawTrack() {
    const TrackData& t = trackData;
    clearScreen();
    setColour(kStartLineColour);
    drawLine(t.startLine.x1, t.startLine.y1, t.startLine.x2, t.startLine.y2);
    const char water[1] = {static_cast<char>(kWaterGlyph)};
    const char block[1] = {static_cast<char>(kBlockGlyph)};
    setColour(kWaterColour);
    for (int i = 0; i < t.waterCount; ++i)
        drawText(t.waterMarks[i].x, t.waterMarks[i].y, {water, 1});
    setColour(kBlockColour);
    for (int i = 0; i < t.blockCount; ++i)
        drawText(t.blockMarks[i].x, t.blockMarks[i].y, {block, 1});
    setColour(kLabelColour);
    for (int i = 0; i < t.labelCount; ++i)
        drawText(t.labels[i].x, t.labels[i].y, t.labels[i].text.view());
    setColour(kWallColour);
    for (int i = 0; i + 1 < t.wallCount; ++i) {
        const TrackPoint& a = t.wallPoints[i];
        const TrackPoint& b = t.wallPoints[i + 1];
        if ((a.x == 0 && a.y == 0) || (b.x == 0 && b.y == 0)) continue;
        drawLine(a.x, a.y, b.x, b.y);
    }
}
