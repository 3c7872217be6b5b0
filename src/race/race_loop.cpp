// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/session.h"
#include "common/texts.h"
#include "common/types.h"
#include "input/keyboard.h"
#include "platform/platform.h"
#include "race/race.h"
#include "records/records.h"
#include "track/track.h"

RaceState raceState;

namespace {
// One tenth, rounded up slightly: ten steps add up to more than 1.
constexpr double kEngineStep = 0.10000000000002274;

volatile uint8_t warmSink;

// The next frame's reads, made while the pause spins its last stretch: the frame
// then finds its records, the key table and the screen around the car in the
// cache, however long another program had the core while the game slept.
// Changes nothing.
void warmFrame() {
    const CarState& c = carState;
    uint8_t seen = static_cast<uint8_t>(anyKeyHeld()) ^ static_cast<uint8_t>(raceLoopDone()) ^
                   static_cast<uint8_t>(inCheckpointBox()) ^ static_cast<uint8_t>(onStartLine()) ^
                   static_cast<uint8_t>(isSliding());
    for (int dy = -5; dy <= 5; ++dy) seen ^= getPixel(c.screenX, c.screenY + dy);
    for (const HazardState& h : hazardStates) seen ^= h.colour;
    warmSink = seen;
}
}  // namespace

void raceSetup() {
    loadTrack(trackFileName(selectedTrack));
    resetCar();
    RaceState& r = raceState;
    for (LapTime& t : r.lapTimes) t = {0, 0, 0, 0};
    r.topSpeed = 0;
    r.checkpointsPassed = 0;
    r.speedKmh = 0;
    r.speedText.assign("0");
    r.lap = 1;
    // The first redraw erases where the car was last drawn: let that be the start
    // place on this track, not the last race's place cutting through a new wall.
    CarState& c = carState;
    placeScreenPoint();
    c.prevScreenX = c.screenX;
    c.prevScreenY = c.screenY;
    c.prevDirX = c.dirX;
    c.prevDirY = c.dirY;
    setColour(12);
    drawText(160, kDashboardY, gameText(Text::LapLabel));
    drawLapNumber(r.lap);
    setColour(14);
    drawText(10, kDashboardY, gameText(Text::SpeedLabel));
    installKeyboardHandler();
    resetHazards();
    platform().setPauseWarmer(warmFrame);
    startClock();
}

FRAME_CODE void engineTick() {
    RaceState& r = raceState;
    r.engineAccumulator += kEngineStep;
    if (1 - carState.speed < r.engineAccumulator) {
        platform().toneOn(gameSettings.engineHz);
        r.engineAccumulator = 0;
    }
}

FRAME_CODE void raceFrame() {
    RaceState& r = raceState;
    if (r.carFrame < 4) ++r.carFrame;
    if (r.carFrame == 4) {
        eraseCar();
        CarState& c = carState;
        c.prevDirX = c.dirX;
        c.prevDirY = c.dirY;
        c.prevScreenX = c.screenX;
        c.prevScreenY = c.screenY;
        drawCar();
        r.carFrame = 0;
    }
    if (randomInt(5) == 3 && isSliding()) dropSkidMark();
    stepPhysics();
    checkTerrain();
    engineTick();
    if (r.hazardFrame < 3) ++r.hazardFrame;
    if (r.hazardFrame == 3) {
        stepHazards();
        r.hazardFrame = 0;
    }
    platform().pause(3);
    platform().toneOff();
    checkLaps();
    if (anyKeyHeld()) applyControls();
}

FRAME_CODE bool raceLoopDone() {
    return keyHeld(kScanEsc) || raceState.raceEnd == 'k';
}

void raceFinish() {
    platform().setPauseWarmer(nullptr);
    raceState.raceEnd = 'e';
    // A lap beep of the very last frame would otherwise sound on through the results.
    platform().toneOff();
    platform().pause(500);
    removeKeyboardHandler();
    recordBestLap();
    showResults();
}

void runRace() {
    raceSetup();
    do {
        raceFrame();
    } while (!raceLoopDone());
    raceFinish();
}
