// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/session.h"

GameSettings gameSettings;
int16_t selectedTrack;
bool quitRequested;
