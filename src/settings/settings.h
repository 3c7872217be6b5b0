// SPDX-License-Identifier: GPL-3.0-or-later
// The player's settings file: `name = value` lines and `#` comments. One table
// (settings.cpp) names every setting, its values, its default and its comment; the
// reader and the file written for a new player both come from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/texts.h"

// The race's six keys, in the order of the settings file.
enum RaceKey { kAccelerate, kBrake, kSteerLeft, kSteerRight, kFullSpeed, kGiveUp, kRaceKeys };

// The colours the picture is shown in; the game's screen keeps its own 16 indices.
enum class Palette : uint8_t { Original, Deuteranopia, Protanopia, Tritanopia, Contrast, Count };

// The settings file's word for each palette, by Palette.
extern const char* const kPaletteNames[static_cast<int>(Palette::Count)];

// Whose race the ghost drives: none, the course's record kept here, or the
// course's best lap on the world board.
enum class Ghost : uint8_t { Off, Record, World };

struct Settings {
    Settings();  // every setting at its default

    int scale;          // 0: the largest that fits the desktop
    bool fullscreen;    // start in fullscreen
    int volume;         // 0..100 of the tones' full level
    bool speakerModel;  // speaker = model: the tones as the PC's own speaker sounded
    bool gamepad;       // read game controllers
    int deadzone;       // percent of a stick's or trigger's travel that does nothing
    bool replays;       // keep replays of races beside the score files
    Ghost ghost;        // draw the best race's car beside the player's (keeps replays too)
    Language language;
    Palette palette;
    // The world board laps are sent to (http:// or https://, a path allowed);
    // empty: the game never touches the network.
    std::string board;
    // The name sent with them, at most 15 characters the game can show; empty:
    // the name typed at the name entry.
    std::string boardName;
    // SDL key names; a race key bound away from its own key leaves that key idle.
    std::string raceKeys[kRaceKeys];
};

// The key names each race key starts with: the keys the race itself reads.
extern const char* const kDefaultRaceKeys[kRaceKeys];

struct SettingsProblem {
    int line;  // counted from 1
    std::string message;
    bool ignored = true;  // the line changed nothing
};

// Whether a key name means a key; the settings reader knows no keyboard itself.
using KeyNameCheck = bool (*)(std::string_view name);

// Applies every good line of `text` to `into`; a bad line changes nothing and is
// reported, with at most the first 60 characters of what it holds and its control
// and non-text bytes escaped. A setting set again is reported once, and the last
// one counts. Without a check any non-empty key name is taken.
std::vector<SettingsProblem> parseSettings(std::string_view text, Settings& into,
                                           KeyNameCheck knowsKey = nullptr);

// At most the first 60 characters of a text, in double quotes, with control bytes
// and bytes that are not UTF-8 text as \xNN: safe to show on any terminal.
std::string shownText(std::string_view text);

// Whether the address is one the board client can take as it stands: http:// or
// https://, a host name or address, a port, a path; no user, query or fragment,
// nothing that needs escaping.
bool isBoardAddress(std::string_view address);

// The file written when the player has none: every setting at its default, each
// with its comment.
std::string defaultSettingsText();

// ZUZU_SCALE (1..16) wins over the file; any other value changes nothing.
// False when it is set to anything else, which then changes nothing.
bool applyEnvironment(Settings& s, const char* zuzuScale);
