// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/platform.h"
#include "shell/shell.h"

void playTitle() {
    Platform& p = platform();
    setTextSize(5);
    p.pause(500);
    int left = 0, right = 570;
    for (int step = 0; step < 65; ++step) {
        setColour(13);
        drawText(left, 200, "ZU");
        drawText(right, 200, "ZU");
        p.pause(10);
        setColour(0);
        drawText(left, 200, "ZU");
        drawText(right, 200, "ZU");
        left += 5;
        right -= 5;
    }
    setColour(13);
    drawText(left, 200, "ZU");
    drawText(right, 200, "ZU");
    drawText(285, 250, "II");
    p.pause(500);
    setTextSize(1);
    drawText(375, 278, "Version 2.0");
    p.pause(1000);
}
