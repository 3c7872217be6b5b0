// SPDX-License-Identifier: GPL-3.0-or-later
// Where the player's settings file lives, and reading it at start.
#pragma once

#include <string>
#include <vector>

#include "settings/settings.h"

// $XDG_CONFIG_HOME/zuzu/zuzu.conf, or ~/.config/zuzu/zuzu.conf when that is unset,
// empty or relative (as the XDG rules say); "" when there is no home either.
std::string settingsFilePath(const char* xdgConfigHome, const char* home);

// The settings of the file at `path`. A missing file is written first, with every
// setting at its default; an existing one is never written. Whatever went wrong
// is one line each in `messages`, naming the file (and the line); the game
// starts in any case.
Settings loadSettingsFile(const std::string& path, KeyNameCheck knowsKey,
                          std::vector<std::string>& messages);

// The settings the game starts with: the player's file, found by XDG_CONFIG_HOME
// and HOME, then ZUZU_SCALE over it; its problems go to standard error.
Settings playerSettings(KeyNameCheck knowsKey);
