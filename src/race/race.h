// SPDX-License-Identifier: GPL-3.0-or-later
// The race: the car and its physics, the frame loop, the car's drawing and its
// contact with the terrain, the lap clock and the dashboard.
#pragma once

#include <cstdint>

#include "common/types.h"

struct CarState {
    double posX, posY;
    double velX, velY;
    double targetVelX, targetVelY;
    double velStep;
    double speed;     // throttle, 0..1 pixels per frame
    int16_t heading;  // whole degrees, 0..360
    double dirX, dirY;
    int16_t screenX, screenY;
    int16_t prevScreenX, prevScreenY;
    double prevDirX, prevDirY;
};

struct LapTime {
    int16_t hours, minutes, seconds, hundredths;
};

int32_t totalHundredths(const LapTime& t);

struct RaceState {
    int16_t carFrame;
    int16_t hazardFrame;
    double engineAccumulator;
    char raceEnd;  // 'k': end after this frame; 'e': the last race has ended
    LapTime lapStart;
    int16_t lap;
    int16_t checkpointsPassed;
    LapTime lapTimes[3];
    int16_t topSpeed;
    int16_t speedKmh;
    CountedText<255> speedText;
    CountedText<255> lapText;
};

extern CarState carState;
extern RaceState raceState;

// Scan codes the race reads.
constexpr int kScanEsc = 1;
constexpr int kScanB = 48;
constexpr int kScanUp = 72;
constexpr int kScanLeft = 75;
constexpr int kScanRight = 77;
constexpr int kScanDown = 80;

constexpr int kDashboardY = 465;

// Car model and physics.
void resetCar();
void applyControls();
void stepPhysics();
bool isSliding();
// The position rounded to the screen point, held inside the margin.
void placeScreenPoint();
void directionFromHeading();
// The car's 24 directions, and 360 degrees apart from 0: its sine is not 0 in
// doubles, and a race that turned through it kept that.
struct HeadingDirection {
    double x, y;
};
constexpr int kHeadingDirectionCount = 25;
extern const HeadingDirection kHeadingDirections[kHeadingDirectionCount];

// The frame loop.
void runRace();
void raceSetup();
void raceFrame();
bool raceLoopDone();
void raceFinish();
void engineTick();

// Car drawing and terrain contact.
void drawCar();
void eraseCar();
void dropSkidMark();
void checkTerrain();
void crashEffect();
void enterWater();

// Lap clock.
void startClock();
LapTime readElapsed();
bool inCheckpointBox();
bool onStartLine();
void completeLap(int n);
void checkLaps();

// Dashboard.
void drawTime(int16_t x, int16_t y, uint16_t minutes, uint16_t seconds, uint16_t hundredths,
              uint8_t colour);
void drawLapNumber(int16_t n);
void refreshSpeedReadout();
