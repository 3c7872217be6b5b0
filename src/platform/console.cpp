// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/console.h"

#include "platform/platform.h"
#include "pc/screen.h"

namespace {
int cursorColumn = 0;  // 0-based
int cursorRow = 0;
int textColour = 7;
}  // namespace

void resetConsole() {
    cursorColumn = 0;
    cursorRow = 0;
    textColour = 7;
}

void consoleWriteLine(std::string_view cp437) {
    Platform& p = platform();
    if (!p.inGraphics()) {
        p.terminalWriteLine(cp437);
        return;
    }
    for (unsigned char ch : cp437) {
        if (cursorColumn >= kConsoleColumns) break;
        drawConsoleCell(cursorColumn++, cursorRow, ch, textColour);
    }
    cursorColumn = 0;
    if (cursorRow < kConsoleRows - 1) ++cursorRow;
}

void consoleSetColour(int colour) {
    textColour = colour & 15;
    Platform& p = platform();
    if (!p.inGraphics()) p.terminalSetColour(textColour);
}

void consoleClear() {
    cursorColumn = 0;
    cursorRow = 0;
    Platform& p = platform();
    if (p.inGraphics())
        clearScreen();
    else
        p.terminalClear();
}

void consoleGotoXY(int column, int row) {
    if (column >= 1 && column <= kConsoleColumns) cursorColumn = column - 1;
    if (row >= 1 && row <= kConsoleRows) cursorRow = row - 1;
}

std::string consoleReadLine() {
    const int startColumn = cursorColumn;
    const size_t room = static_cast<size_t>(kConsoleColumns - startColumn);
    std::string line;
    for (;;) {
        int key = platform().readKey();
        if (key == 0) {
            platform().readKey();  // an extended key's scan code: not text
            continue;
        }
        if (key == 13) break;
        if (key == 8) {
            if (!line.empty()) {
                line.pop_back();
                --cursorColumn;
                drawConsoleCell(cursorColumn, cursorRow, ' ', textColour);
            }
            continue;
        }
        if (key < 32 || key == 127 || line.size() >= room) continue;
        line += static_cast<char>(key);
        drawConsoleCell(cursorColumn++, cursorRow, static_cast<uint8_t>(key), textColour);
    }
    return line;
}
