// SPDX-License-Identifier: GPL-3.0-or-later
// One copy of the whole game on the headless twin, in the folder it is started
// in: it races one lap of the first course with the autopilot, places it under
// the name given, and leaves. At the name entry it waits until COPIES copies
// have got there (each leaves a file ready-NAME), so that all of them read the
// table before any of them writes it.
//
//   zuzu-placing-copy NAME COPIES    prints "place N": where its row was written
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "race/race.h"
#include "records/records.h"
#include "scenario/autopilot.h"
#include "shell/shell.h"
#include "track/track.h"

namespace fs = std::filesystem;

namespace {

int readyCopies() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("."))
        n += e.path().filename().string().starts_with("ready-");
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zuzu-placing-copy NAME COPIES\n");
        return 2;
    }
    const std::string name = argv[1];
    const int copies = std::atoi(argv[2]);
    HeadlessPlatform p;
    p.keys.push_back(13);  // the first course
    p.keys.push_back('e');
    p.typeText(name + "\r");
    p.keys.push_back('q');
    p.keys.push_back(27);
    Autopilot pilot(Autopilot::loadLine(std::string(TrackCatalogue[1].stem)));
    bool raced = false, ended = false, met = false;
    int frames = 0;
    p.onPause = [&](int ms) {
        if (!p.keyboardHandler() || ms != 3) return;
        raced = true;
        if (++frames > 60000) std::exit(3);
        if (ended) return;
        if (raceState.lap > 1) {
            ended = true;
            pilot.releaseAll(p);
            p.deliverKeyboardByte(1);  // Esc after the first lap
        } else {
            pilot.frame(p);
        }
    };
    p.onKeyWait = [&] {
        if (!raced || met) return;
        met = true;
        std::ofstream(".ready-" + name).close();
        fs::rename(".ready-" + name, "ready-" + name);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (readyCopies() < copies) {
            if (std::chrono::steady_clock::now() > until) std::exit(4);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    setPlatform(&p);
    const char* args[] = {"zuzu"};
    try {
        runGame(1, args);
    } catch (const ScriptEnded&) {
        return 5;
    }
    setPlatform(nullptr);
    std::printf("place %d\n", lastPlacing.place);
    return met ? 0 : 6;
}
