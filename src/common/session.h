// SPDX-License-Identifier: GPL-3.0-or-later
// The session's settings and choices, shared by every subsystem.
#pragma once

#include <cstdint>

struct GameSettings {
    int16_t engineHz;  // 40 with sound effects, 0 without
    int16_t beepHz;    // 200 with sound effects, 0 without
};

extern GameSettings gameSettings;
extern int16_t selectedTrack;
extern bool quitRequested;
