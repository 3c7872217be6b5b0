// SPDX-License-Identifier: GPL-3.0-or-later
// The game shell: program entry, the title, the track menu and the loop of races.
#pragma once

#include "common/session.h"
// resetGameState, which every run of the game and of a replay begins with.
#include "replay/replay.h"

// The whole program on the current platform; returns its exit code.
int runGame(int argc, const char* const* argv);

// Told of the course the player has chosen in the menu, before the sound
// question: what a race on it needs from elsewhere can be fetched meanwhile.
using CourseChosenHook = void (*)(int track, void* context);
void setCourseChosenHook(CourseChosenHook hook, void* context);

void playTitle();
void chooseTrack();
void drawTrackList();
