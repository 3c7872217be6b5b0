// SPDX-License-Identifier: GPL-3.0-or-later
// The text console: the terminal before and after the graphics mode; during it,
// 80 x 30 cells of 8 x 16 pixels on the game screen, as the PC's BIOS had them.
#pragma once

#include <string>
#include <string_view>

constexpr int kConsoleColumns = 80;
constexpr int kConsoleRows = 30;

void resetConsole();
void consoleWriteLine(std::string_view cp437);
void consoleSetColour(int colour);
void consoleClear();
// Column and row counted from 1.
void consoleGotoXY(int column, int row);
// A line typed with echo at the cursor: printable characters, Backspace, Enter.
// Keeps at most the characters that fit on the row from the cursor.
std::string consoleReadLine();
