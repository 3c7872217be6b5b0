// SPDX-License-Identifier: GPL-3.0-or-later
// The state every run of the game, and every replayed race, starts from.
#include <cstring>

#include "common/session.h"
#include "common/texts.h"
#include "input/keyboard.h"
#include "platform/platform.h"
#include "race/race.h"
#include "records/records.h"
#include "replay/replay.h"
#include "track/track.h"

void resetGameState() {
    std::memset(&trackData, 0, sizeof trackData);
    std::memset(hazardStates, 0, sizeof hazardStates);
    std::memset(&carState, 0, sizeof carState);
    std::memset(&raceState, 0, sizeof raceState);
    std::memset(&scoreTable, 0, sizeof scoreTable);
    lastPlacing = {};
    gameSettings = {0, 0};
    gameLanguage = Language::Finnish;
    selectedTrack = 0;
    quitRequested = false;
    clearKeyStateTable();
    resetScreen();
    resetConsole();
    resetRandom();
    keepFilesOnDisk();
}
