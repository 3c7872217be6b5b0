// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstdio>
#include <string>

#include "common/session.h"
#include "common/texts.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "race/race.h"
#include "records/records.h"
#include "track/track.h"

Placing lastPlacing;

int placeFor(const ScoreTable& table, int32_t time) {
    int i = 0;
    while (i < kScoreRows - 1 && table.rows[i].time <= time) ++i;
    return table.rows[i].time < time ? 0 : i + 1;
}

namespace {

std::string placeText(int place) {
    return std::string(gameText(Text::Placed)) + std::to_string(place) + " !";
}

}  // namespace

void recordBestLap() {
    int32_t bestLap = 0;
    for (const LapTime& t : raceState.lapTimes) {
        const int32_t total = totalHundredths(t);
        if (total > 0 && (bestLap == 0 || total < bestLap)) bestLap = total;
    }
    if (bestLap == 0) return;
    const std::string fileName = scoreFileName(selectedTrack);
    readScoreFile(fileName);
    const int shown = placeFor(scoreTable, bestLap);
    if (shown == 0) return;

    clearScreen();
    setTextSize(1);
    consoleGotoXY(37, 15);
    consoleSetColour(4);
    setColour(14);
    drawText(240, 130, placeText(shown));
    setColour(12);
    drawText(150, 229, gameText(Text::TypeName));
    platform().setKeyAnswers(13, 0);  // the name itself comes from the keyboard
    const std::string name = consoleReadLine();

    int place = 0;
    bool written = false;
    int error = 0;
    {
        FolderLock lock(fileName);
        // Another copy of the game playing in the same folder may have placed a
        // lap while this player typed: the table is the one on disk now.
        readScoreFile(fileName);
        place = placeFor(scoreTable, bestLap);
        if (place > 0) {
            const int i = place - 1;
            for (int k = kScoreRows - 1; k > i; --k) scoreTable.rows[k] = scoreTable.rows[k - 1];
            ScoreEntry& e = scoreTable.rows[i];
            e.name.assign(std::string_view(name).substr(0, 15));
            e.time = bestLap;
            e.topSpeed = raceState.topSpeed;
            written = writeScoreFile(fileName);
            error = errno;
        }
    }
    if (place == 0) {
        std::fprintf(stderr,
                     "zuzu: %s: better laps filled the table meanwhile; this one is not kept\n",
                     fileName.c_str());
        return;
    }
    if (!written) {
        reportNotWritten(fileName, error);
        return;
    }
    lastPlacing = {selectedTrack, place, scoreTable.rows[place - 1]};
    if (place != shown) {
        setColour(0);
        drawText(240, 130, placeText(shown));
        setColour(14);
        drawText(240, 130, placeText(place));
    }
}

void showResults() {
    clearScreen();
    setColour(10);
    setTextSize(1);
    if (raceState.lap == 1) drawText(180, 150, gameText(Text::TooHard));
    struct Row {
        Text label;
        int16_t y;
        uint8_t colour;
    };
    constexpr Row kRows[3] = {
        {Text::Lap1Time, 200, 4}, {Text::Lap2Time, 220, 2}, {Text::Lap3Time, 240, 14}};
    for (int n = 0; n < 3; ++n) {
        const Row& row = kRows[n];
        const LapTime& t = raceState.lapTimes[n];
        setColour(row.colour);
        drawText(190, row.y, gameText(row.label));
        drawTime(350, row.y, static_cast<uint16_t>(t.minutes), static_cast<uint16_t>(t.seconds),
                 static_cast<uint16_t>(t.hundredths), row.colour);
    }
    setColour(13);
    drawText(190, 260, "Top speed:");
    char buf[12];
    drawText(280, 260, intToText(raceState.topSpeed, buf));
    setColour(14);
    drawText(100, 400, gameText(Text::RaceAgainPrompt));
}
