// SPDX-License-Identifier: GPL-3.0-or-later
// Races on the headless backend: a course in the working directory, keys held by
// setting the table or sent as bytes at the pauses, frames counted at the frame.
#pragma once

#include <filesystem>
#include <functional>

#include "headless_game.h"
#include "input/keyboard.h"
#include "race/race.h"
#include "track/track.h"

class RaceTest : public HeadlessGame {
  protected:
    void SetUp() override {
        HeadlessGame::SetUp();
        selectedTrack = 1;
        gameSettings = {40, 200};
    }

    // A shipped course under the name of track 1.
    void useCourse(const std::string& stem) {
        std::filesystem::copy_file(
            std::filesystem::path(ZUZU_BINARY_DIR) / "game" / (stem + ".trk"), "oval.trk",
            std::filesystem::copy_options::overwrite_existing);
    }

    static void hold(std::initializer_list<int> keys) {
        clearKeyStateTable();
        for (int k : keys) KeyStateTable[k].store(1);
    }

    // Runs one race, frame by frame as runRace does, counting at the frame;
    // `eachFrame(n)` runs at the first pause of frame n (from 1) and may send
    // keyboard bytes. A race still going after `maxFrames` fails and is ended.
    void race(std::function<void(int)> eachFrame, int maxFrames = 20000) {
        frames = 0;
        hookedFrame = 0;
        headless.onPause = [this, eachFrame](int) {
            if (hookedFrame == frames || !headless.keyboardHandler()) return;
            hookedFrame = frames;
            if (eachFrame) eachFrame(frames);
        };
        raceSetup();
        do {
            ++frames;
            raceFrame();
            if (frames >= maxFrames) {
                ADD_FAILURE() << "the race went on for " << frames << " frames: lap "
                              << raceState.lap << ", car at " << carState.screenX << ","
                              << carState.screenY << ", speed " << carState.speed;
                break;
            }
        } while (!raceLoopDone());
        raceFinish();
    }

    void press(uint8_t scan) { headless.deliverKeyboardByte(scan); }
    void release(uint8_t scan) { headless.deliverKeyboardByte(static_cast<uint8_t>(scan + 128)); }

    static int count(uint8_t colour, int x0 = 0, int y0 = 0, int x1 = kScreenWidth,
                     int y1 = kScreenHeight) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += getPixel(x, y) == colour;
        return n;
    }

    int frames = 0;
    int hookedFrame = 0;
};
