// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present.h"
#include "platform/web/web_platform.h"
#include "shell/shell.h"

namespace {

// Each game on the page starts the way the program did: from a clean slate.
int playFromTheStart(int argc, const char* const* argv) {
    resetGameState();
    gameLanguage = pageLanguage();
    setShownPalette(pagePalette());
    return runGame(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    return runWithWeb(argc, argv, playFromTheStart);
}
