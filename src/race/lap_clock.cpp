// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/session.h"
#include "common/types.h"
#include "platform/platform.h"
#include "race/race.h"
#include "track/track.h"

int32_t totalHundredths(const LapTime& t) {
    return int32_t(t.hours) * 360000 + int32_t(t.minutes) * 6000 + int32_t(t.seconds) * 100 +
           int32_t(t.hundredths);
}

void startClock() {
    TimeOfDay now = platform().timeOfDay();
    raceState.lapStart = {now.hours, now.minutes, now.seconds, now.hundredths};
}

LapTime readElapsed() {
    TimeOfDay now = platform().timeOfDay();
    const LapTime& s = raceState.lapStart;
    LapTime t{static_cast<int16_t>(now.hours - s.hours),
              static_cast<int16_t>(now.minutes - s.minutes),
              static_cast<int16_t>(now.seconds - s.seconds),
              static_cast<int16_t>(now.hundredths - s.hundredths)};
    if (t.hundredths < 0) {
        t.hundredths += 100;
        --t.seconds;
    }
    if (t.seconds < 0) {
        t.seconds += 60;
        --t.minutes;
    }
    if (t.minutes < 0) {
        t.minutes += 60;
        --t.hours;
    }
    // The clock of day starts again at midnight; a lap across it is still a lap.
    if (t.hours < 0) t.hours += 24;
    return t;
}

namespace {

FRAME_CODE bool inGrownBox(const TrackRect& r) {
    const int sx = carState.screenX, sy = carState.screenY;
    return r.x1 - 5 < sx && sx < r.x2 + 5 && r.y1 - 5 < sy && sy < r.y2 + 5;
}

struct LapEnding {
    int16_t x;
    uint8_t colour;
};
constexpr LapEnding kLapEndings[3] = {{240, 4}, {340, 2}, {445, 14}};

}  // namespace

FRAME_CODE bool inCheckpointBox() {
    return inGrownBox(trackData.checkpointBox);
}

FRAME_CODE bool onStartLine() {
    return inGrownBox(trackData.startLine);
}

void completeLap(int n) {
    const LapTime t = readElapsed();
    raceState.lapTimes[n - 1] = t;
    const LapEnding& e = kLapEndings[n - 1];
    drawTime(e.x, kDashboardY, static_cast<uint16_t>(t.minutes), static_cast<uint16_t>(t.seconds),
             static_cast<uint16_t>(t.hundredths), e.colour);
    startClock();
    platform().toneOn(gameSettings.beepHz);
    platform().pause(50);
    if (n < 3) {
        // The beep goes on until the next frame's silencing.
        raceState.lap = static_cast<int16_t>(n + 1);
        drawLapNumber(raceState.lap);
    } else {
        platform().toneOff();
        platform().pause(2000);
        raceState.raceEnd = 'k';
    }
}

FRAME_CODE void checkLaps() {
    RaceState& r = raceState;
    if (r.checkpointsPassed < r.lap && inCheckpointBox()) ++r.checkpointsPassed;
    for (int n = 1; n <= 3; ++n) {
        if (r.lap == n && r.checkpointsPassed == n && onStartLine()) {
            completeLap(n);
            return;
        }
    }
}
