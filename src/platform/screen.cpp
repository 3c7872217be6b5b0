#include "platform/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/font.h"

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

void setColour(uint8_t colour) {
    screen.colour = colour & 15;
}

void setTextSize(int size) {
    screen.textSize = size <= 0 ? 1 : size;
}

void putPixel(int x, int y, uint8_t colour) {
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return;
    screen.pixels[y][x] = colour & 15;
}

uint8_t getPixel(int x, int y) {
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return 0;
    return screen.pixels[y][x];
}

namespace {

// Cuts the line to the screen (Liang-Barsky); false when none of it is on screen.
bool clipToScreen(int& x1, int& y1, int& x2, int& y2) {
    double t0 = 0, t1 = 1;
    const double dx = x2 - x1, dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {double(x1), double(kScreenWidth - 1 - x1), double(y1),
                         double(kScreenHeight - 1 - y1)};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
    }
    const double ox = x1, oy = y1;
    x1 = static_cast<int>(std::lround(ox + t0 * dx));
    y1 = static_cast<int>(std::lround(oy + t0 * dy));
    x2 = static_cast<int>(std::lround(ox + t1 * dx));
    y2 = static_cast<int>(std::lround(oy + t1 * dy));
    return true;
}

}  // namespace

void drawLine(int x1, int y1, int x2, int y2) {
    const uint8_t c = screen.colour;
    // Lines reaching far off the screen (only a broken track file has them) are
    // cut to it first, so that drawing one costs what its visible part costs.
    // Nearer ones are stepped whole, so their pixels on screen are exact.
    constexpr int kFar = 1024;
    const auto far = [](int x, int y) {
        return x < -kFar || y < -kFar || x >= kScreenWidth + kFar || y >= kScreenHeight + kFar;
    };
    if ((far(x1, y1) || far(x2, y2)) && !clipToScreen(x1, y1, x2, y2)) return;
    int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        putPixel(x1, y1, c);
        if (x1 == x2 && y1 == y2) break;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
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
