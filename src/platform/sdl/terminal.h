// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal the game was started from: its text screen before and after the
// graphics mode, and the one key read before the graphics start.
#pragma once

#include <atomic>
#include <string_view>

void terminalWrite(std::string_view cp437Line);
void terminalColour(int colour);
void terminalClearScreen();
// One key from the terminal in raw mode, or one byte of standard input when it is
// not a terminal; end of input ends the wait too. Returns -1 when `stop` became
// true while waiting.
int terminalReadKey(const std::atomic<bool>& stop);
// Puts back the mode the terminal had, if raw mode is on (safe in a signal handler).
void terminalRestore();
