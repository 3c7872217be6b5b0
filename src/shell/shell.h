// SPDX-License-Identifier: GPL-3.0-or-later
// The game shell: program entry, the title, the track menu and the loop of races.
#pragma once

#include "common/session.h"

// The whole program on the current platform; returns its exit code.
int runGame(int argc, const char* const* argv);

void playTitle();
void chooseTrack();
void drawTrackList();

// Puts every piece of game and platform state back to what it is at program start.
void resetGameState();
