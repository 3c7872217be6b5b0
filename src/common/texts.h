// SPDX-License-Identifier: GPL-3.0-or-later
// Every text the game draws or prints, in Finnish (the game's own) and in English,
// side by side in one table, in code page 437. An English text stands where its
// Finnish twin stands, in the same colour and size, and takes no more room.
#pragma once

#include <cstdint>
#include <string_view>

enum class Language : uint8_t { Finnish, English };

// Finnish unless the player asked for English; reset with the rest of the game.
extern Language gameLanguage;

enum class Text : uint8_t {
    InvalidArgument,  // the command line's messages
    PressAnyKey,
    Clearing,  // followed by "<stem>.scr"
    ChooseTrack,
    SoundQuestion,
    LapLabel,  // the dashboard
    SpeedLabel,
    Crash,
    NameHeading,  // the score table
    TimeHeading,
    Placed,  // followed by the place and " !"
    TypeName,
    TooHard,  // the results
    Lap1Time,
    Lap2Time,
    Lap3Time,
    RaceAgainPrompt,
    Count
};

// The text in the game's language.
std::string_view gameText(Text text);
std::string_view gameText(Text text, Language language);

// The keys that answer a question. The Finnish keys answer in English too.
struct AnswerKeys {
    char yes, no;
};
AnswerKeys soundAnswerKeys();  // k / e, or y / n
AnswerKeys raceAgainKeys();    // c / q, or r / q
bool isSoundYes(int key);
bool isSoundNo(int key);
bool isRaceAgain(int key);
