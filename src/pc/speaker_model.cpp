// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/speaker_model.h"

#include <cmath>

namespace {

constexpr double kRate = 48000;

// The bilinear transform of the analogue section, its corner frequency kept.
SpeakerSection section(double hz, double q, bool high) {
    const double w = 2 * M_PI * hz / kRate;
    const double alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    SpeakerSection s;
    if (high) {
        s.b0 = (1 + c) / 2 / a0;
        s.b1 = -(1 + c) / a0;
    } else {
        s.b0 = (1 - c) / 2 / a0;
        s.b1 = (1 - c) / a0;
    }
    s.b2 = s.b0;
    s.a1 = -2 * c / a0;
    s.a2 = (1 - alpha) / a0;
    return s;
}

}  // namespace

SpeakerSection SpeakerModel::lowPass(double hz, double q) {
    return section(hz, q, false);
}

SpeakerSection SpeakerModel::highPass(double hz, double q) {
    return section(hz, q, true);
}
