// The game shell: program entry, the title, the track menu and the loop of races.
#pragma once

#include <cstdint>

struct GameSettings {
    int16_t engineHz;  // 40 with sound effects, 0 without
    int16_t beepHz;    // 200 with sound effects, 0 without
};

extern GameSettings gameSettings;
extern int16_t selectedTrack;
extern bool quitRequested;

// The whole program on the current platform; returns its exit code.
int runGame(int argc, const char* const* argv);

void playTitle();
void chooseTrack();
void drawTrackList();

// Puts every piece of game and platform state back to what it is at program start.
void resetGameState();
