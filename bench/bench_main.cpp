// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of the work that must fit in a frame or a display refresh.
//   frame work: median at most 5 us; present at scale 3: of a race frame at most
//   1 ms, of the whole screen under 2 ms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "input/keyboard.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/present.h"
#include "platform/sdl/sdl_window.h"
#include "race/race.h"
#include "records/records.h"
#include "shell/shell.h"
#include "track/track.h"

namespace {

HeadlessPlatform headless;

std::string gameFile(const std::string& name) {
    return std::string(ZUZU_BINARY_DIR) + "/game/" + name;
}

// A race on a shipped course, set up as runRace sets it up, the car under way.
void startRace(const std::string& stem) {
    resetGameState();
    // A fresh twin: its bound on calls is for one run of the game, and a
    // benchmark makes millions.
    headless = HeadlessPlatform{};
    // The warmer runs inside the real pause, not in the frame's work.
    headless.callWarmer = false;
    setPlatform(&headless);
    loadTrack(gameFile(stem + ".trk"));
    resetCar();
    raceState.lap = 1;
    resetHazards();
    for (auto& t : hazardStates) t.colour = 14;
    carState.speed = 0.4;
    carState.velX = 0.4;
}

void frames(benchmark::State& state, const std::string& stem, bool redrawAndHazards) {
    startRace(stem);
    int n = 0;
    for (auto _ : state) {
        // Each 2,000 frames the car goes back to the start, before it reaches a wall.
        if (++n % 2000 == 0) {
            state.PauseTiming();
            startRace(stem);
            state.ResumeTiming();
        }
        // The counters decide whether this frame redraws the car and moves the hazards.
        raceState.carFrame = redrawAndHazards ? 3 : 0;
        raceState.hazardFrame = redrawAndHazards ? 2 : 0;
        raceFrame();
        raceState.raceEnd = 0;
    }
}

void BM_FrameWork(benchmark::State& state) {
    frames(state, "jammu", false);
}
void BM_FrameWorkWithRedrawAndHazards(benchmark::State& state) {
    frames(state, "jammu", true);
}
BENCHMARK(BM_FrameWork);
BENCHMARK(BM_FrameWorkWithRedrawAndHazards);

// The conversion alone: the whole screen into pixels at scale 1 and 3.
void BM_ExpandScreen(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    std::vector<uint32_t> row(size_t(kScreenWidth) * scale);
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = 0xFF000000u | kPalette[i];
    for (auto _ : state) {
        for (int y = 0; y < kScreenHeight; ++y) {
            expandRow(screen.pixels[y], row.data(), scale, colours);
            benchmark::DoNotOptimize(row.data());
        }
    }
}
BENCHMARK(BM_ExpandScreen)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

// A window at the benchmark's scale, or the benchmark skipped for want of a display.
bool openWindow(benchmark::State& state, SdlWindow& window) {
    std::string error;
    if (window.open(static_cast<int>(state.range(0)), error)) return true;
    state.SkipWithError(("no display: " + error).c_str());
    return false;
}

// What a present costs during a race: the frames since the last present moved the
// car and the hazards, and only their rows go to the display.
void BM_PresentRaceFrame(benchmark::State& state) {
    SdlWindow window;
    if (!openWindow(state, window)) return;
    startRace("jammu");
    window.present(&screen.pixels[0][0], true);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (++n % 400 == 0) startRace("jammu");
        for (int i = 0; i < 5; ++i) raceFrame();  // a 60 Hz refresh holds about 5 frames
        raceState.raceEnd = 0;
        state.ResumeTiming();
        window.present(&screen.pixels[0][0]);
    }
    window.close();
}
BENCHMARK(BM_PresentRaceFrame)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

// The worst case: every row changed (a new screen drawn, or a repaint).
void BM_PresentWholeScreen(benchmark::State& state) {
    SdlWindow window;
    if (!openWindow(state, window)) return;
    startRace("guitar");
    for (auto _ : state) window.present(&screen.pixels[0][0], true);
    window.close();
}
BENCHMARK(BM_PresentWholeScreen)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_LoadAndDrawTrack(benchmark::State& state) {
    resetGameState();
    setPlatform(&headless);
    const std::string file = gameFile("difi.trk");
    for (auto _ : state) loadTrack(file);
}
BENCHMARK(BM_LoadAndDrawTrack)->Unit(benchmark::kMicrosecond);

void BM_ScoreTableDraw(benchmark::State& state) {
    resetGameState();
    setPlatform(&headless);
    const std::string file = gameFile("oval.scr");
    for (auto _ : state) showScoreTable(file, 15);
}
BENCHMARK(BM_ScoreTableDraw)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
