// SPDX-License-Identifier: GPL-3.0-or-later
// The palettes for colour vision, measured: each colour as a viewer of that vision
// sees it (the Machado, Oliveira and Fernandes 2009 simulation at full severity,
// on linear RGB), and the CIEDE2000 distance of every two colours a race tells
// apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "pc/screen.h"
#include "platform/present.h"

namespace {

struct Lab {
    double L, a, b;
};

enum Vision { kNormal, kDeuteranopia, kProtanopia, kTritanopia, kVisions };
const char* const kVisionNames[kVisions] = {"normal", "deuteranopia", "protanopia", "tritanopia"};

// The published matrices, on linear RGB.
constexpr double kSimulation[kVisions][3][3] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {{0.367322, 0.860646, -0.227968},
     {0.280085, 0.672501, 0.047413},
     {-0.011820, 0.042940, 0.968881}},
    {{0.152286, 1.052583, -0.204868},
     {0.114503, 0.786281, 0.099216},
     {-0.003882, -0.048116, 1.051998}},
    {{1.255528, -0.076749, -0.178779},
     {-0.078411, 0.930809, 0.147602},
     {0.004733, 0.691367, 0.303900}},
};

double linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// sRGB to CIELAB (D65), through the simulation.
Lab seen(uint32_t rgb, Vision v) {
    const double in[3] = {linear((rgb >> 16 & 255) / 255.0), linear((rgb >> 8 & 255) / 255.0),
                          linear((rgb & 255) / 255.0)};
    double s[3];
    for (int i = 0; i < 3; ++i) {
        s[i] = 0;
        for (int j = 0; j < 3; ++j) s[i] += kSimulation[v][i][j] * in[j];
        s[i] = std::clamp(s[i], 0.0, 1.0);
    }
    const double X = 0.4124564 * s[0] + 0.3575761 * s[1] + 0.1804375 * s[2];
    const double Y = 0.2126729 * s[0] + 0.7151522 * s[1] + 0.0721750 * s[2];
    const double Z = 0.0193339 * s[0] + 0.1191920 * s[1] + 0.9503041 * s[2];
    auto f = [](double t) {
        return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    };
    const double fx = f(X / 0.95047), fy = f(Y), fz = f(Z / 1.08883);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double ciede2000(const Lab& p, const Lab& q) {
    const double deg = M_PI / 180;
    auto pow7 = [](double x) { return std::pow(x, 7); };
    const double cMean = (std::hypot(p.a, p.b) + std::hypot(q.a, q.b)) / 2;
    const double g = 0.5 * (1 - std::sqrt(pow7(cMean) / (pow7(cMean) + pow7(25))));
    const double a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
    const double c1 = std::hypot(a1, p.b), c2 = std::hypot(a2, q.b);
    auto hue = [&](double b, double a) {
        if (a == 0 && b == 0) return 0.0;
        const double h = std::atan2(b, a) / deg;
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
    double dh = 0;
    if (c1 * c2 != 0) {
        dh = h2 - h1;
        if (dh > 180) dh -= 360;
        if (dh < -180) dh += 360;
    }
    const double dL = q.L - p.L, dC = c2 - c1;
    const double dH = 2 * std::sqrt(c1 * c2) * std::sin(dh / 2 * deg);
    const double lMean = (p.L + q.L) / 2, cpMean = (c1 + c2) / 2;
    double hMean = h1 + h2;
    if (c1 * c2 != 0) {
        if (std::fabs(h1 - h2) <= 180)
            hMean = (h1 + h2) / 2;
        else
            hMean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos((hMean - 30) * deg) + 0.24 * std::cos(2 * hMean * deg) +
                     0.32 * std::cos((3 * hMean + 6) * deg) -
                     0.20 * std::cos((4 * hMean - 63) * deg);
    const double dTheta = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
    const double rC = 2 * std::sqrt(pow7(cpMean) / (pow7(cpMean) + pow7(25)));
    const double sL = 1 + 0.015 * std::pow(lMean - 50, 2) / std::sqrt(20 + std::pow(lMean - 50, 2));
    const double sC = 1 + 0.045 * cpMean, sH = 1 + 0.015 * cpMean * t;
    const double rT = -std::sin(2 * dTheta * deg) * rC;
    return std::sqrt(std::pow(dL / sL, 2) + std::pow(dC / sC, 2) + std::pow(dH / sH, 2) +
                     rT * (dC / sC) * (dH / sH));
}

// The colours a race tells apart, by what they are in it.
struct RaceColour {
    uint8_t index;
    const char* what;
};
constexpr RaceColour kRaceColours[] = {
    {0, "track"},       {1, "water"},           {2, "lap 2 time"},     {3, "start line"},
    {4, "lap 1 time"},  {6, "block"},           {8, "skid mark"},      {10, "wall"},
    {12, "lap number"}, {13, "checkpoint box"}, {14, "hazard, speed"}, {15, "car"},
};

struct Closest {
    double distance;
    const char* a;
    const char* b;
};

Closest closestPair(const uint32_t* colours, Vision v) {
    Closest c{1e9, "", ""};
    for (const RaceColour& p : kRaceColours)
        for (const RaceColour& q : kRaceColours) {
            if (q.index <= p.index) continue;
            const double d = ciede2000(seen(colours[p.index], v), seen(colours[q.index], v));
            if (d < c.distance) c = {d, p.what, q.what};
        }
    return c;
}

// What each palette promises: at least this far apart, for these visions.
constexpr double kPromised = 15;
struct Promise {
    Palette palette;
    bool visions[kVisions];
};
constexpr Promise kPromises[] = {
    {Palette::Deuteranopia, {true, true, false, false}},
    {Palette::Protanopia, {true, false, true, false}},
    {Palette::Tritanopia, {true, false, false, true}},
    {Palette::Contrast, {true, true, true, true}},
};

TEST(Palettes, TheDistanceOfTheMeasureIsCiede2000) {
    // Pairs of Sharma, Wu and Dalal's test data for CIEDE2000.
    struct Pair {
        Lab p, q;
        double d;
    };
    const Pair pairs[] = {
        {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
        {{50, 0, 0}, {50, -1, 2}, 2.3669},
        {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
        {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
        {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
        {{50, 2.5, 0}, {50, 0, -2.5}, 4.3065},
    };
    for (const Pair& t : pairs) EXPECT_NEAR(ciede2000(t.p, t.q), t.d, 1e-4);
    // Every simulation keeps greys grey: white stays white, and so each row of a
    // matrix adds up to 1.
    for (int v = 0; v < kVisions; ++v) {
        const Lab white = seen(0xFFFFFF, Vision(v));
        EXPECT_NEAR(white.L, 100, 0.05) << kVisionNames[v];
        EXPECT_NEAR(std::hypot(white.a, white.b), 0, 0.05) << kVisionNames[v];
    }
}

TEST(Palettes, EveryTwoRaceColoursStayApartForTheirVision) {
    for (const Promise& p : kPromises)
        for (int v = 0; v < kVisions; ++v) {
            if (!p.visions[v]) continue;
            const Closest c = closestPair(paletteColours(p.palette), static_cast<Vision>(v));
            EXPECT_GE(c.distance, kPromised)
                << kPaletteNames[static_cast<int>(p.palette)] << " in " << kVisionNames[v]
                << " vision: " << c.a << " and " << c.b;
        }
}

TEST(Palettes, TheOriginalIsTheScreensOwnAndIsShownUntilAnotherIsChosen) {
    EXPECT_TRUE(std::equal(kPalette, kPalette + 16, paletteColours(Palette::Original)));
    EXPECT_EQ(shownColours(), paletteColours(Palette::Original));
    for (int n = 1; n < static_cast<int>(Palette::Count); ++n) {
        const Palette p = static_cast<Palette>(n);
        EXPECT_FALSE(std::equal(kPalette, kPalette + 16, paletteColours(p))) << n;
        setShownPalette(p);
        EXPECT_EQ(shownColours(), paletteColours(p));
    }
    setShownPalette(Palette::Original);
}

// The README's table of the closest pair, for each palette in each vision.
TEST(Palettes, TheReadmeTableIsTheMeasuredOne) {
    std::string expected;
    for (int n = 0; n < static_cast<int>(Palette::Count); ++n) {
        expected += std::string("| `") + kPaletteNames[n] + "` |";
        for (int v = 0; v < kVisions; ++v) {
            const Closest c = closestPair(paletteColours(static_cast<Palette>(n)), Vision(v));
            char cell[120];
            std::snprintf(cell, sizeof cell, " %.1f (%s, %s) |", c.distance, c.a, c.b);
            expected += cell;
        }
        expected += "\n";
    }
    std::ifstream in(std::string(ZUZU_SOURCE_DIR) + "/README.md");
    std::string line, table;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (line.rfind("| palette | normal |", 0) == 0) {
            inTable = true;
            std::getline(in, line);  // the rule under the heading
            continue;
        }
        if (inTable && line.rfind("| ", 0) != 0) break;
        if (inTable) table += line + "\n";
    }
    EXPECT_EQ(table, expected) << "README.md's palette table should read:\n" << expected;
}

}  // namespace
