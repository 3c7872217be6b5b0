// SPDX-License-Identifier: GPL-3.0-or-later
// The real backend: an SDL window, the terminal, the system clock.
#pragma once

#include <cstdint>
#include <string_view>

#include "settings/settings.h"

// Runs game(argc, argv) on a thread of its own while this thread pumps the
// window's events and presents the screen; returns the game's exit code, or 1
// when no display could be opened.
int runWithSdl(int argc, const char* const* argv, int (*game)(int, const char* const*),
               const Settings& settings = Settings());

// Whether SDL knows a key by this name (for the settings file's key bindings).
bool sdlKnowsKeyName(std::string_view name);

// Draws over the copy of the screen that is about to be presented, on the game's
// thread inside a pause; the screen itself stays as the game drew it.
using PresentOverlay = void (*)(uint8_t* pixels, void* context);
void setPresentOverlay(PresentOverlay overlay, void* context);
