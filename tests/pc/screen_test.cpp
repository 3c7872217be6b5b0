// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "pc/font.h"

namespace {

class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override { resetScreen(); }
    int count(uint8_t colour) {
        int n = 0;
        for (auto& row : screen.pixels)
            for (uint8_t p : row) n += p == colour;
        return n;
    }
};

TEST_F(ScreenTest, LinesIncludeBothEndsAndAreClipped) {
    setColour(15);
    drawLine(97, 100, 103, 100);
    EXPECT_EQ(count(15), 7);
    EXPECT_EQ(getPixel(97, 100), 15);
    EXPECT_EQ(getPixel(103, 100), 15);
    drawLine(98, 98, 102, 102);
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(getPixel(98 + i, 98 + i), 15);
    clearScreen();
    drawLine(-20, 5, 20, 5);  // runs off the left edge
    EXPECT_EQ(count(15), 21);
    clearScreen();
    drawLine(5, 5, 5, 5);
    EXPECT_EQ(count(15), 1);
    // From far off the screen: only the part on it, and quickly.
    clearScreen();
    drawLine(-32768, 240, 32767, 240);
    EXPECT_EQ(count(15), 640);
    clearScreen();
    drawLine(-30000, -30000, -29000, 32767);
    EXPECT_EQ(count(15), 0);
    clearScreen();
    drawLine(320, 240, 32767, 240);
    EXPECT_EQ(count(15), 320);
}

// Every pixel of the whole line, stepped from end to end, kept where it is on screen.
void referenceLine(int x1, int y1, int x2, int y2, uint8_t c) {
    int64_t x = x1, y = y1;
    const int64_t dx = std::abs(int64_t(x2) - x1), dy = -std::abs(int64_t(y2) - y1);
    const int64_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int64_t err = dx + dy;
    for (;;) {
        putPixel(static_cast<int>(x), static_cast<int>(y), c);
        if (x == x2 && y == y2) break;
        const int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

TEST_F(ScreenTest, AFarLineSetsTheSamePixelsAsTheWholeLine) {
    std::mt19937 rnd(14);
    auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd); };
    struct Line {
        int x1, y1, x2, y2;
    };
    // Lines along an edge or through a corner, then random ones: from anywhere,
    // and through a point on or near the screen out to far ends on both sides.
    std::vector<Line> lines = {{0, 479, 30000, 509},           {-30000, 0, 30000, 1},
                               {639, -32768, 640, 32767},      {-32768, -32768, 32767, 32767},
                               {-32768, 32767, 32767, -32768}, {-2000, -1, 2639, 480},
                               {-5000, 240, -5000, 240},       {5000, 0, -5000, 0}};
    for (int i = 0; i < 3000; ++i) {
        if (i % 3 == 0) {
            lines.push_back({coord(-32768, 32767), coord(-32768, 32767), coord(-32768, 32767),
                             coord(-32768, 32767)});
            continue;
        }
        const int px = coord(-40, 680), py = coord(-40, 520);
        const int ex = coord(-32768, 32767) - px, ey = coord(-32768, 32767) - py;
        const int len = coord(1, 4);
        lines.push_back({std::clamp(px - ex / len, -32768, 32767),
                         std::clamp(py - ey / len, -32768, 32767), px + ex, py + ey});
    }
    int onScreen = 0;
    for (const Line& l : lines) {
        clearScreen();
        referenceLine(l.x1, l.y1, l.x2, l.y2, 15);
        const Screen whole = screen;
        clearScreen();
        setColour(15);
        drawLine(l.x1, l.y1, l.x2, l.y2);
        ASSERT_EQ(std::memcmp(whole.pixels, screen.pixels, sizeof screen.pixels), 0)
            << "(" << l.x1 << ", " << l.y1 << ") to (" << l.x2 << ", " << l.y2 << ")";
        onScreen += count(15) > 0;
    }
    EXPECT_GT(onScreen, 1000) << "most lines cross the screen";
    clearScreen();
    drawLine(0, 479, 30000, 509);
    EXPECT_EQ(count(15), 500) << "the run along the bottom edge";
}

TEST_F(ScreenTest, PixelsReadBackExactlyAndOffScreenIsIgnored) {
    for (uint8_t c = 0; c < 16; ++c) putPixel(c, 0, c);
    for (uint8_t c = 0; c < 16; ++c) EXPECT_EQ(getPixel(c, 0), c);
    putPixel(-1, 0, 5);
    putPixel(640, 479, 5);
    putPixel(0, 480, 5);
    EXPECT_EQ(getPixel(-1, 0), 0);
    EXPECT_EQ(count(5), 1);
}

TEST_F(ScreenTest, GlyphsOfTheWaterAndBlockMarks) {
    const uint8_t block[8] = {0xDB, 0x77, 0xDB, 0xEE, 0xDB, 0x77, 0xDB, 0xEE};
    const uint8_t water[8] = {0x00, 0x76, 0xDC, 0x00, 0x76, 0xDC, 0x00, 0x00};
    const uint8_t auml[8] = {0xCC, 0x00, 0x78, 0x0C, 0x7C, 0xCC, 0x7E, 0x00};
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(kFont8x8[178][r], block[r]);
        EXPECT_EQ(kFont8x8[247][r], water[r]);
        EXPECT_EQ(kFont8x8[132][r], auml[r]);
    }
}

TEST_F(ScreenTest, TextIsTransparentAndMagnified) {
    const char wall[1] = {static_cast<char>(178)};
    setColour(4);
    putPixel(10 + 2, 20, 9);  // under a clear bit of row 0 (0xDB = 11011011)
    drawText(10, 20, {wall, 1});
    EXPECT_EQ(getPixel(10, 20), 4);
    EXPECT_EQ(getPixel(12, 20), 9);
    EXPECT_EQ(count(4), 48);  // six bits in each row
    clearScreen();
    setTextSize(2);
    drawText(0, 0, {wall, 1});
    EXPECT_EQ(count(4), 4 * 48);
    EXPECT_EQ(getPixel(0, 0), 4);
    EXPECT_EQ(getPixel(1, 1), 4);
    EXPECT_EQ(getPixel(4, 0), 0);  // bit 2 of row 0 covers x 4..5
    clearScreen();
    setTextSize(0);  // draws like 1
    drawText(0, 0, {wall, 1});
    EXPECT_EQ(count(4), 48);
}

TEST_F(ScreenTest, ConsoleCellsAreOpaque) {
    putPixel(288, 224, 7);
    drawConsoleCell(36, 14, 'A', 4);
    // 'A' in the 8 x 16 set has an empty first row.
    EXPECT_EQ(getPixel(288, 224), 0);
    EXPECT_EQ(getPixel(288 + 3, 224 + 2), 4);
}

}  // namespace
