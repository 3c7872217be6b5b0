// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cmath>

#include "common/types.h"
#include "input/keyboard.h"
#include "race/race.h"
#include "track/track.h"

CarState carState;

void directionFromHeading() {
    // The car steers in whole degrees but drives in 24 directions. Their sines
    // come from a table, not the maths library: a browser's differs from glibc's
    // in the last bit for some of them, and a race must run the same everywhere.
    int step = carState.heading / 15;
    if (step < 0 || step >= kHeadingDirectionCount) step = ((step % 24) + 24) % 24;
    carState.dirX = kHeadingDirections[step].x;
    carState.dirY = kHeadingDirections[step].y;
}

void resetCar() {
    CarState& c = carState;
    c.heading = 0;
    directionFromHeading();
    c.velX = c.velY = 0;
    c.targetVelX = c.targetVelY = 0;
    c.speed = 0;
    const TrackRect& s = trackData.startLine;
    c.posX = (s.x1 + s.x2) / 2.0;
    c.posY = (s.y1 + s.y2) / 2.0;
}

FRAME_CODE void applyControls() {
    CarState& c = carState;
    // Each entry is read once, in this order, while the keyboard may change it.
    const bool left = keyHeld(kScanLeft);
    const bool right = keyHeld(kScanRight);
    const bool up = keyHeld(kScanUp);
    const bool down = keyHeld(kScanDown);
    const bool boost = keyHeld(kScanB);
    if (left) --c.heading;
    if (right) ++c.heading;
    bool readout = false;
    if (up && c.speed < 1.0) {
        c.speed += 0.002;
        readout = true;
    }
    if (down) {
        c.speed -= 0.003;
        readout = true;
    }
    if (boost) {
        c.speed = 1.0;
        readout = true;
    }
    directionFromHeading();
    if (c.heading < 0) c.heading = 360;
    if (c.heading > 360) c.heading = 0;
    if (c.speed < 0) c.speed = 0;
    if (c.speed > 1.0) c.speed = 1.0;
    if (readout) {
        raceState.speedKmh = static_cast<int16_t>(roundHalfAway(c.speed * 200));
        if (raceState.topSpeed < raceState.speedKmh) raceState.topSpeed = raceState.speedKmh;
        refreshSpeedReadout();
    }
}

namespace {

FRAME_CODE int16_t toScreen(double pos, int low, int high) {
    // The position is unbounded; only its rounded, clamped screen point matters.
    const double bounded = std::clamp(pos, -1.0e6, 1.0e6);
    return static_cast<int16_t>(std::clamp<long>(roundHalfAway(bounded), low, high));
}

FRAME_CODE void follow(double& vel, double target, double step) {
    if (vel < target) vel += step;
    if (vel > target) vel -= step;
}

}  // namespace

FRAME_CODE void stepPhysics() {
    CarState& c = carState;
    c.velStep = 0.008 / (c.speed + 2);
    c.targetVelX = c.speed * c.dirX;
    c.targetVelY = c.speed * c.dirY;
    follow(c.velX, c.targetVelX, c.velStep);
    follow(c.velY, c.targetVelY, c.velStep);
    c.posX += c.velX;
    c.posY += c.velY;
    placeScreenPoint();
}

void placeScreenPoint() {
    CarState& c = carState;
    c.screenX = toScreen(c.posX, 5, 635);
    c.screenY = toScreen(c.posY, 5, 475);
}

FRAME_CODE bool isSliding() {
    const CarState& c = carState;
    const double a = std::fabs(c.velX) + std::fabs(c.velY);
    const double b = std::fabs(c.targetVelX) + std::fabs(c.targetVelY);
    return std::fabs(b - a) > 0.2;
}
