// SPDX-License-Identifier: GPL-3.0-or-later
// The services the game takes from its machine. The screen itself is the shared
// buffer of screen.h; a backend only presents it. Three backends exist: the SDL
// window (sdl_platform.cpp), the browser (web_platform.cpp) and the headless twin
// used by the tests (headless.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "platform/files.h"
#include "pc/number.h"
#include "pc/random.h"
#include "pc/screen.h"

struct TimeOfDay {
    int16_t hours;
    int16_t minutes;
    int16_t seconds;
    int16_t hundredths;
};

// Receives every make and break byte of the keyboard while installed.
using KeyboardByteHandler = void (*)(uint8_t);

// Thrown by a backend from a pause or a key wait to end the game at once
// (window closed, SIGINT or SIGTERM). The game's entry catches it and shuts down
// the way Esc in the menu does.
struct QuitGame {};

class Platform {
  public:
    virtual ~Platform() = default;

    virtual void enterGraphics() = 0;
    virtual void leaveGraphics() = 0;
    virtual bool inGraphics() const = 0;

    // One DOS key code, waiting if none is pending: an extended key gives 0 and
    // then its scan code on the next read.
    virtual int readKey() = 0;
    // The codes that mean yes and no (0: none) to the screen about to wait for a
    // key, so that a gamepad's A and B can answer it the way its keys would.
    virtual void setKeyAnswers(int yes, int no) = 0;

    virtual void pause(int ms) = 0;
    virtual TimeOfDay timeOfDay() = 0;

    // A tone of 18 Hz or less starts nothing.
    virtual void toneOn(int hz) = 0;
    virtual void toneOff() = 0;

    // Called while a pause spins its last stretch, on the game's thread: the race
    // reads there what its next frame reads, so that the frame does not begin on
    // caches another program emptied while the game slept. It must change nothing.
    // nullptr: nothing. A backend that does not spin never calls it.
    virtual void setPauseWarmer(void (*warm)()) { (void)warm; }

    // nullptr gives the keyboard back to the key reader.
    virtual void setKeyboardHandler(KeyboardByteHandler handler) = 0;
    virtual KeyboardByteHandler keyboardHandler() const = 0;

    // The text screen outside graphics mode; lines are code page 437.
    virtual void terminalWriteLine(std::string_view cp437) = 0;
    virtual void terminalSetColour(int colour) = 0;
    virtual void terminalClear() = 0;
};

Platform& platform();
void setPlatform(Platform* p);
