// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/texts.h"
#include "platform/platform.h"
#include "records/records.h"
#include "shell/shell.h"
#include "track/track.h"

void drawTrackList() {
    setTextSize(2);
    for (int i = 1; i <= kTrackCount; ++i) {
        setColour(i == selectedTrack ? 15 : 2);
        drawText(50, 70 + 20 * i, trackTitle(i));
    }
}

void chooseTrack() {
    Platform& p = platform();
    clearScreen();
    setColour(15);
    setTextSize(2);
    drawText(195, 11, gameText(Text::ChooseTrack));
    drawText(20, 450, "esc - exit to dos");
    drawTrackList();
    p.setKeyAnswers(13, 27);
    int key = 0;
    do {
        const std::string table = scoreFileName(selectedTrack);
        showScoreTable(table, 15);
        key = p.readKey();
        showScoreTable(table, 0);
        if (key == 0) {
            key = p.readKey();
            if (key == 72 && selectedTrack > 1) --selectedTrack;
            if (key == 80 && selectedTrack < 12) ++selectedTrack;
        }
        drawTrackList();
    } while (key != 13 && key != 27);
    setTextSize(1);
    if (key == 27) quitRequested = true;
}
