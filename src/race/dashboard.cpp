// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/platform.h"
#include "race/race.h"

void drawTime(int16_t x, int16_t y, uint16_t minutes, uint16_t seconds, uint16_t hundredths,
              uint8_t colour) {
    setColour(colour);
    char buf[40];
    char part[12];
    int n = 0;
    for (uint16_t v : {minutes, seconds, hundredths}) {
        if (n > 0) buf[n++] = ':';
        for (char ch : intToText(v, part)) buf[n++] = ch;
    }
    drawText(x + 20, y, {buf, static_cast<size_t>(n)});
}

namespace {

// A changing text is erased by drawing its old form in black.
template <int N>
void redraw(CountedText<N>& text, int x, long value, uint8_t colour) {
    setColour(0);
    drawText(x, kDashboardY, text.view());
    char buf[12];
    text.assign(intToText(value, buf));
    setColour(colour);
    drawText(x, kDashboardY, text.view());
}

}  // namespace

void drawLapNumber(int16_t n) {
    redraw(raceState.lapText, 230, n, 12);
}

void refreshSpeedReadout() {
    redraw(raceState.speedText, 115, raceState.speedKmh, 14);
}
