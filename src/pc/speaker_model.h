// SPDX-License-Identifier: GPL-3.0-or-later
// The sound of the PC's own speaker, for `speaker = model`: its paper cone, which
// needs a little time to swing, in a housing that lets neither the deepest nor
// the highest sound out.
#pragma once

#include <cmath>

// One second-order section (a cone, a housing), as the analogue filter it stands for.
struct SpeakerSection {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;

    double run(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

struct SpeakerModel {
    // The figures of the speaker, and where they come from:
    // - the cone: a second-order low-pass at 5 kHz, Q 0.9. The PC had a 2¼-inch
    //   (57 mm) paper cone (IBM 5150 Technical Reference); 5 kHz is the speaker
    //   low-pass that IBMulator ships with, and the slight resonance is the
    //   cone's mass swinging past its place and back.
    // - the housing: a second-order high-pass at 30 Hz, Q 0.71, what brought an
    //   emulated speaker closest to a line recording of a real PC (dosbox-staging
    //   pull request 1907, 2022). Steeper or higher (120 Hz and up, as some use)
    //   would take away the engine's 40 Hz.
    static constexpr double kConeHz = 5000, kConeQ = 0.9;
    static constexpr double kHousingHz = 30, kHousingQ = 0.7071067811865476;

    SpeakerSection cone = lowPass(kConeHz, kConeQ);
    SpeakerSection housing = highPass(kHousingHz, kHousingQ);

    double run(double x) { return housing.run(cone.run(x)); }
    // Still, as before any sound.
    void rest() { cone.z1 = cone.z2 = housing.z1 = housing.z2 = 0; }
    // Too close to still to be heard, and about to become numbers too small for
    // the processor to be quick with.
    bool still() const {
        return std::fabs(cone.z1) + std::fabs(cone.z2) + std::fabs(housing.z1) +
                   std::fabs(housing.z2) <
               1e-6;
    }

    static SpeakerSection lowPass(double hz, double q);
    static SpeakerSection highPass(double hz, double q);
};
