// Races on the headless backend: a course in the working directory, keys held by
// setting the table or sent as bytes at the pauses, frames counted at their pause.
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

    // Runs one race; `eachFrame(n)` runs at the pause of frame n (from 1) and
    // may send keyboard bytes.
    void race(std::function<void(int)> eachFrame) {
        frames = 0;
        headless.onPause = [this, eachFrame](int ms) {
            if (ms == 3 && headless.keyboardHandler()) {
                ++frames;
                if (eachFrame) eachFrame(frames);
            }
        };
        runRace();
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
};
