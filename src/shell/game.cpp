// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/keyboard.h"
#include "platform/platform.h"
#include "race/race.h"
#include "records/records.h"
#include "shell/shell.h"

namespace {

void handleCommandLine(int argc, const char* const* argv) {
    if (argc < 2) return;
    int16_t n = 0;
    if (parseWholeNumber(argv[1], n) && n >= 1 && n <= 12)
        clearScoreFile(n);
    else
        consoleWriteLine("Virheellinen parametri !");
    consoleWriteLine("Iske jotain nappia");
    platform().readKey();
}

bool askForSound() {
    clearScreen();
    setColour(15);
    drawText(150, 220, "Haluatko nauttia \x84\x84nitehosteista K tai E");
    platform().setKeyAnswers('k', 'e');
    const int key = platform().readKey();
    if (key == 'k') {
        gameSettings = {40, 200};
    } else if (key == 'e') {
        gameSettings = {0, 0};
    } else {
        return false;
    }
    return true;
}

// True for "c" (race again), false for "q" (back to the menu).
bool waitForAnotherRace() {
    platform().setKeyAnswers('c', 'q');
    for (;;) {
        const int key = platform().readKey();
        if (key == 'c') return true;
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
