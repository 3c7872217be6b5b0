// SPDX-License-Identifier: GPL-3.0-or-later
// Where the game plays: the folder whose course and score files it works with.
// The entry point chooses it once, before the game starts; the game itself only
// ever sees its working directory.
#pragma once

#include <cstdio>
#include <string>

enum class PlayPlace { WorkingDirectory, DataFolder, Memory };

struct PlayFolder {
    PlayPlace place;
    std::string path;  // the folder played in; empty in memory
};

// The installed game files: `relative` taken from the folder of the executable
// `exe` (as the install rules lay them out). Empty when exe is.
std::string installedDataFolder(const std::string& exe, const std::string& relative);
// The installed game files of the running program, as the install rules lay
// them out beside it; empty when it cannot tell where it runs from.
std::string installedGameFolder();

// $XDG_DATA_HOME/zuzu, else $HOME/.local/share/zuzu. A value that is empty or not
// an absolute path does not count; empty when neither gives a folder.
std::string playerDataFolder(const char* xdgDataHome, const char* home);

// True when `dir` holds any of the catalogue's course files: a player's own game
// folder, played in as it is.
bool holdsCourses(const std::string& dir);

// The choice: the working directory when it holds courses; else the player's data
// folder, made if missing, with the installed courses brought in where missing or
// different and an installed fresh score file wherever none is; else, when that
// folder cannot be made, the installed files in memory. Every trouble is one line
// on `messages`.
PlayFolder preparePlayFolder(const std::string& workingDir, const std::string& installed,
                             const std::string& dataFolder, std::FILE* messages);

// For the entry point: the choice above from the real working directory, the
// executable and the environment, then going there.
void enterPlayFolder();
