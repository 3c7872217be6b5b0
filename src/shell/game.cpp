// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/texts.h"
#include "input/keyboard.h"
#include "platform/platform.h"
#include "race/race.h"
#include "records/records.h"
#include "shell/shell.h"

namespace {

CourseChosenHook courseChosenHook = nullptr;
void* courseChosenContext = nullptr;

void handleCommandLine(int argc, const char* const* argv) {
    if (argc < 2) return;
    int16_t n = 0;
    if (parseWholeNumber(argv[1], n) && n >= 1 && n <= 12)
        clearScoreFile(n);
    else
        consoleWriteLine(gameText(Text::InvalidArgument));
    consoleWriteLine(gameText(Text::PressAnyKey));
    platform().readKey();
}

bool askForSound() {
    clearScreen();
    setColour(15);
    drawText(150, 220, gameText(Text::SoundQuestion));
    const AnswerKeys answers = soundAnswerKeys();
    platform().setKeyAnswers(answers.yes, answers.no);
    const int key = platform().readKey();
    if (isSoundYes(key)) {
        gameSettings = {40, 200};
    } else if (isSoundNo(key)) {
        gameSettings = {0, 0};
    } else {
        return false;
    }
    return true;
}

// True for "c" (race again), false for "q" (back to the menu).
bool waitForAnotherRace() {
    const AnswerKeys answers = raceAgainKeys();
    platform().setKeyAnswers(answers.yes, answers.no);
    for (;;) {
        const int key = platform().readKey();
        if (isRaceAgain(key)) return true;
        if (key == 'q') return false;
    }
}

void shutDown() {
    Platform& p = platform();
    p.toneOff();
    if (p.keyboardHandler()) removeKeyboardHandler();
    p.leaveGraphics();
    consoleSetColour(7);
    consoleClear();
    consoleSetColour(7);
    consoleWriteLine("Thanks for playing ZUZU II v.2.0 ! Says Tirpana");
}

}  // namespace

void setCourseChosenHook(CourseChosenHook hook, void* context) {
    courseChosenHook = hook;
    courseChosenContext = context;
}

int runGame(int argc, const char* const* argv) {
    try {
        handleCommandLine(argc, argv);
        platform().enterGraphics();
        clearScreen();
        playTitle();
        quitRequested = false;
        selectedTrack = 1;
        for (;;) {
            chooseTrack();
            if (quitRequested) break;
            if (courseChosenHook) courseChosenHook(selectedTrack, courseChosenContext);
            if (!askForSound()) continue;
            do {
                runRace();
            } while (waitForAnotherRace());
        }
    } catch (const QuitGame&) {
        // The window was closed or a signal came: leave the way Esc does.
    }
    shutDown();
    return 0;
}
