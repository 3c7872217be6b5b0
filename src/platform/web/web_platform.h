// SPDX-License-Identifier: GPL-3.0-or-later
// The browser backend: a canvas, the page's keyboard, Web Audio and IndexedDB,
// on Emscripten's own HTML5 and JavaScript interfaces.
#pragma once

// Brings the score files back from IndexedDB and the courses from the preloaded
// data into the working directory, then runs game(argc, argv) and returns its
// exit code.
int runWithWeb(int argc, const char* const* argv, int (*game)(int, const char* const*));
