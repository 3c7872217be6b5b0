// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sdl/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "pc/cp437.h"

namespace {

termios savedMode;
volatile bool rawMode = false;

void writeOut(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

void terminalWrite(std::string_view cp437Line) {
    writeOut(cp437ToUtf8(cp437Line) + "\n");
}

void terminalColour(int colour) {
    if (!isatty(STDOUT_FILENO)) return;
    // The DOS colours in ANSI order; 7, the text screen's own grey, is the
    // terminal's default.
    static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    colour &= 15;
    if (colour == 7) {
        writeOut("\x1b[0m");
        return;
    }
    writeOut("\x1b[" + std::string(colour >= 8 ? "1;" : "0;") +
             std::to_string(30 + kAnsi[colour & 7]) + "m");
}

void terminalClearScreen() {
    if (isatty(STDOUT_FILENO)) writeOut("\x1b[2J\x1b[H");
}

void terminalRestore() {
    if (rawMode) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
        rawMode = false;
    }
}

int terminalReadKey(const std::atomic<bool>& stop) {
    const bool tty = isatty(STDIN_FILENO);
    if (tty && tcgetattr(STDIN_FILENO, &savedMode) == 0) {
        termios raw = savedMode;
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) rawMode = true;
    }
    int result = -1;
    while (!stop.load()) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int r = poll(&p, 1, 50);
        if (r <= 0) continue;
        unsigned char c = 0;
        ssize_t n = (p.revents & POLLNVAL) ? 0 : read(STDIN_FILENO, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // End of input, or input that cannot be read, ends the wait like a key.
        result = n == 1 ? c : 13;
        break;
    }
    // One key: the rest of an escape sequence belongs to it.
    if (tty) tcflush(STDIN_FILENO, TCIFLUSH);
    terminalRestore();
    return result;
}
