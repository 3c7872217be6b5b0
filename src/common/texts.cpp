// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/texts.h"

Language gameLanguage;

namespace {

struct Row {
    const char* finnish;
    const char* english;
};

// By Text. Where a plain English text would not fit its Finnish twin's room, a
// shorter one.
constexpr Row kTexts[] = {
    {"Virheellinen parametri !", "Invalid parameter !"},
    {"Iske jotain nappia", "Press any key"},
    {"Tyhjent\x84\x84 ", "Clearing "},
    {"-Valitse rata-", "-Choose track-"},
    {"Haluatko nauttia \x84\x84nitehosteista K tai E", "Would you like sound effects Y or N"},
    {"Kierros", "Lap"},
    {"Nopeus(KM/h):", "Speed(KM/h):"},
    {"Kaik on m\x84nt", "All is lost!"},
    {"Nimi", "Name"},
    {"Aika", "Time"},
    {"Saavutit sijan ", "You're number "},
    {"Kirjoita nimesi:", "Enter your name:"},
    {"Taitaa olla liian vaikee peli sulle", "Seems this game is too hard for you"},
    {"1. kierroksen aika:", "Lap 1 time:"},
    {"2. kierroksen aika:", "Lap 2 time:"},
    {"3. kierroksen aika:", "Lap 3 time:"},
    {"Paina 'Q' jos luovutat 'C' jos haluat ajaa uudelleen",
     "Press 'Q' to give up, 'R' to race again"},
};
static_assert(sizeof kTexts / sizeof kTexts[0] == static_cast<size_t>(Text::Count));

bool english() {
    return gameLanguage == Language::English;
}

}  // namespace

std::string_view gameText(Text text, Language language) {
    const Row& row = kTexts[static_cast<size_t>(text)];
    return language == Language::English ? row.english : row.finnish;
}

std::string_view gameText(Text text) {
    return gameText(text, gameLanguage);
}

AnswerKeys soundAnswerKeys() {
    return english() ? AnswerKeys{'y', 'n'} : AnswerKeys{'k', 'e'};
}

AnswerKeys raceAgainKeys() {
    return english() ? AnswerKeys{'r', 'q'} : AnswerKeys{'c', 'q'};
}

// Only the lower-case letters count, as in Finnish.
bool isSoundYes(int key) {
    return key == 'k' || (english() && key == 'y');
}

bool isSoundNo(int key) {
    return key == 'e' || (english() && key == 'n');
}

bool isRaceAgain(int key) {
    return key == 'c' || (english() && key == 'r');
}
