// SPDX-License-Identifier: GPL-3.0-or-later
// The 640 x 480, 16-colour screen: a buffer of palette indices that is the only
// truth about what is on display. Both backends only present it.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

struct Screen {
    uint8_t pixels[kScreenHeight][kScreenWidth];
    uint8_t colour;
    int textSize;
};

extern Screen screen;

// The standard EGA/VGA palette as 0xRRGGBB.
extern const uint32_t kPalette[16];

void resetScreen();
void clearScreen();
void setColour(uint8_t colour);
// Magnification 1, 2 or 5; 0 draws like 1.
void setTextSize(int size);
void putPixel(int x, int y, uint8_t colour);
uint8_t getPixel(int x, int y);
// Solid, one pixel wide, both ends included, clipped at the edges.
void drawLine(int x1, int y1, int x2, int y2);
// The same line into another 640 x 480 picture of palette indices.
void drawLineInto(uint8_t* pixels, int x1, int y1, int x2, int y2, uint8_t colour);
// Code page 437 bytes in the 8 x 8 set, top-left corner at (x, y), transparent.
void drawText(int x, int y, std::string_view cp437);
// One glyph of the 8 x 16 set into a console cell, on a black background.
void drawConsoleCell(int col, int row, uint8_t ch, uint8_t colour);
