// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/types.h"
#include "platform/platform.h"
#include "track/track.h"

HazardState hazardStates[kMaxHazards];

void resetHazards() {
    for (int i = 0; i < trackData.hazardCount; ++i) {
        hazardStates[i].offset = 0;
        hazardStates[i].step = 1;
    }
}

FRAME_CODE void stepHazards() {
    for (int i = 0; i < trackData.hazardCount; ++i) {
        const Hazard& h = trackData.hazards[i];
        HazardState& s = hazardStates[i];
        const int16_t height = static_cast<int16_t>(h.baseY - h.topY);
        const int16_t before = s.offset;
        if (height < before) {
            s.step = -1;
            s.colour = 0;
        }
        if (before < 0) {
            s.step = 1;
            s.colour = 14;
        }
        s.offset = static_cast<int16_t>(s.offset + s.step);
        putPixel(h.x, h.baseY - s.offset, s.colour);
    }
}
