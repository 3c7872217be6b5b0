// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/session.h"
#include "common/texts.h"
#include "common/types.h"
#include "platform/platform.h"
#include "race/race.h"

namespace {

struct Pixel {
    int x, y;
};

// The pixel at factor f along a direction from a screen point; each product is
// rounded on its own.
FRAME_CODE Pixel along(int sx, int sy, double dx, double dy, double f) {
    return {sx + static_cast<int>(roundHalfAway(f * dx)),
            sy + static_cast<int>(roundHalfAway(f * dy))};
}

FRAME_CODE void carLine(int sx, int sy, double dx, double dy, uint8_t colour) {
    const Pixel rear = along(sx, sy, dx, dy, -3);
    const Pixel front = along(sx, sy, dx, dy, 3);
    setColour(colour);
    drawLine(rear.x, rear.y, front.x, front.y);
}

FRAME_CODE bool isCrashColour(uint8_t c) {
    return c == 6 || c == 14 || c == 10;
}

}  // namespace

FRAME_CODE void drawCar() {
    const CarState& c = carState;
    carLine(c.screenX, c.screenY, c.dirX, c.dirY, 15);
}

FRAME_CODE void eraseCar() {
    const CarState& c = carState;
    carLine(c.prevScreenX, c.prevScreenY, c.prevDirX, c.prevDirY, 0);
}

FRAME_CODE void dropSkidMark() {
    const CarState& c = carState;
    const Pixel p = along(c.screenX, c.screenY, c.dirX, c.dirY, -4);
    putPixel(p.x, p.y, 8);
}

FRAME_CODE void checkTerrain() {
    const CarState& c = carState;
    const Pixel r = along(c.screenX, c.screenY, c.dirX, c.dirY, -4);
    const Pixel f = along(c.screenX, c.screenY, c.dirX, c.dirY, 4);
    const uint8_t rear = getPixel(r.x, r.y);
    const uint8_t front = getPixel(f.x, f.y);
    if (isCrashColour(rear) || isCrashColour(front)) crashEffect();
    if (rear == 1 || front == 1) enterWater();
}

void crashEffect() {
    Platform& p = platform();
    p.toneOn(gameSettings.beepHz);
    p.pause(200);
    p.toneOff();
    setColour(14);
    setTextSize(2);
    drawText(250, 240, gameText(Text::Crash));
    const int sx = carState.screenX, sy = carState.screenY;
    for (int i = 0; i < 50; ++i) {
        setColour(static_cast<uint8_t>(randomInt(15)));
        const int a = randomInt(100);
        const int b = randomInt(100);
        drawLine(sx, sy, sx + a - 50, sy + b - 50);
        p.pause(10);
    }
    raceState.raceEnd = 'k';
}

void enterWater() {
    carState.speed = 0.01;
    raceState.speedKmh = static_cast<int16_t>(roundHalfAway(carState.speed * 200));
    refreshSpeedReadout();
}
