// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/types.h"
#include "pc/font.h"

Screen screen;

const uint32_t kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                               0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                               0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

void resetScreen() {
    std::memset(&screen, 0, sizeof screen);
    screen.colour = 15;
    screen.textSize = 1;
}

void clearScreen() {
    std::memset(screen.pixels, 0, sizeof screen.pixels);
}

FRAME_CODE void setColour(uint8_t colour) {
    screen.colour = colour & 15;
}

void setTextSize(int size) {
    screen.textSize = size <= 0 ? 1 : size;
}

FRAME_CODE void putPixel(int x, int y, uint8_t colour) {
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return;
    screen.pixels[y][x] = colour & 15;
}

FRAME_CODE uint8_t getPixel(int x, int y) {
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return 0;
    return screen.pixels[y][x];
}

namespace {

using Wide = __int128;  // products of two 32-bit lengths

Wide floorDiv(Wide a, Wide b) {  // b > 0
    Wide q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
Wide ceilDiv(Wide a, Wide b) {  // b > 0
    return -floorDiv(-a, b);
}

// The stepping below puts pixel k (k = 0..major) of a line at minor offset
// floor((2 * minor * k + major) / (2 * major)): the ideal line rounded, halves
// away from the start. The first and last k whose minor offset lies in lo..hi.
FRAME_CODE bool stepsWithin(int64_t major, int64_t minor, int64_t lo, int64_t hi, int64_t& k0,
                            int64_t& k1) {
    if (minor == 0) {
        if (lo > 0 || hi < 0) return false;
        k0 = 0;
        k1 = major;
        return true;
    }
    const Wide first = ceilDiv(Wide(major) * (2 * Wide(lo) - 1), 2 * Wide(minor));
    const Wide last = ceilDiv(Wide(major) * (2 * Wide(hi) + 1), 2 * Wide(minor)) - 1;
    k0 = static_cast<int64_t>(std::max<Wide>(first, 0));
    k1 = static_cast<int64_t>(std::min<Wide>(last, major));
    return k0 <= k1;
}

// The steps of a line whose pixels fall on the screen, as if the whole line were
// stepped: the cut lies between pixels, at the outer edges of the edge pixels.
FRAME_CODE bool stepsOnScreen(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t& k0,
                              int64_t& k1) {
    const int64_t dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int64_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    // Offsets along each axis that stay on screen.
    const auto range = [](int64_t from, int64_t s, int64_t size, int64_t& lo, int64_t& hi) {
        lo = s > 0 ? -from : from - (size - 1);
        hi = s > 0 ? size - 1 - from : from;
    };
    int64_t xlo, xhi, ylo, yhi;
    range(x1, sx, kScreenWidth, xlo, xhi);
    range(y1, sy, kScreenHeight, ylo, yhi);
    const bool xMajor = dx >= dy;
    const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    int64_t a0 = std::max<int64_t>(xMajor ? xlo : ylo, 0);
    int64_t a1 = std::min<int64_t>(xMajor ? xhi : yhi, major);
    int64_t b0, b1;
    if (!stepsWithin(major, minor, xMajor ? ylo : xlo, xMajor ? yhi : xhi, b0, b1)) return false;
    k0 = std::max(a0, b0);
    k1 = std::min(a1, b1);
    return k0 <= k1;
}

}  // namespace

FRAME_CODE void drawLine(int x1, int y1, int x2, int y2) {
    drawLineInto(&screen.pixels[0][0], x1, y1, x2, y2, screen.colour);
}

FRAME_CODE void drawLineInto(uint8_t* pixels, int x1, int y1, int x2, int y2, uint8_t colour) {
    const uint8_t c = colour & 15;
    int64_t x = x1, y = y1;
    const int64_t dx = std::abs(int64_t(x2) - x1), dy = -std::abs(int64_t(y2) - y1);
    const int64_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int64_t err = dx + dy;
    int64_t steps = std::max(dx, -dy);
    // Lines reaching far off the screen (only a broken track file has them) start
    // at their first pixel on it and stop after their last, so that drawing one
    // costs what its visible part costs; the pixels are those of the whole line.
    constexpr int kFar = 1024;
    const auto far = [](int px, int py) {
        return px < -kFar || py < -kFar || px >= kScreenWidth + kFar || py >= kScreenHeight + kFar;
    };
    if (far(x1, y1) || far(x2, y2)) {
        int64_t k0, k1;
        if (!stepsOnScreen(x1, y1, x2, y2, k0, k1)) return;
        const bool xMajor = dx >= -dy;
        const int64_t major = xMajor ? dx : -dy, minor = xMajor ? -dy : dx;
        const int64_t m =
            major == 0
                ? 0
                : static_cast<int64_t>(floorDiv(2 * Wide(minor) * k0 + major, 2 * Wide(major)));
        const int64_t nx = xMajor ? k0 : m, ny = xMajor ? m : k0;
        x += sx * nx;
        y += sy * ny;
        err = static_cast<int64_t>(Wide(dx) + dy + Wide(nx) * dy + Wide(ny) * dx);
        steps = k1 - k0;
    }
    for (int64_t i = 0;; ++i) {
        if (x >= 0 && y >= 0 && x < kScreenWidth && y < kScreenHeight)
            pixels[size_t(y) * kScreenWidth + size_t(x)] = c;
        if (i == steps) break;
        // Without branches: which way a step goes depends on the line, and a
        // frame that follows a sleep meets the branch predictor knowing nothing.
        const int64_t e2 = 2 * err;
        const int64_t stepX = e2 >= dy, stepY = e2 <= dx;
        err += stepX * dy + stepY * dx;
        x += stepX * sx;
        y += stepY * sy;
    }
}

void drawText(int x, int y, std::string_view cp437) {
    const int n = screen.textSize;
    const uint8_t c = screen.colour;
    for (unsigned char ch : cp437) {
        const uint8_t* glyph = kFont8x8[ch];
        for (int row = 0; row < 8; ++row) {
            uint8_t bits = glyph[row];
            if (bits == 0) continue;
            for (int col = 0; col < 8; ++col) {
                if (!(bits & (0x80 >> col))) continue;
                int px = x + col * n, py = y + row * n;
                if (n == 1) {
                    putPixel(px, py, c);
                } else {
                    for (int by = 0; by < n; ++by)
                        for (int bx = 0; bx < n; ++bx) putPixel(px + bx, py + by, c);
                }
            }
        }
        x += 8 * n;
    }
}

void drawConsoleCell(int col, int row, uint8_t ch, uint8_t colour) {
    const int x0 = col * 8, y0 = row * 16;
    for (int r = 0; r < 16; ++r) {
        uint8_t bits = kFont8x16[ch][r];
        for (int c = 0; c < 8; ++c) putPixel(x0 + c, y0 + r, (bits & (0x80 >> c)) ? colour : 0);
    }
}
