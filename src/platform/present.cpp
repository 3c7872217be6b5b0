// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present.h"

#include "pc/screen.h"

namespace {

// Each chosen by measurement: under the Machado, Oliveira and Fernandes (2009)
// simulation of its colour vision at full severity, every two colours a race
// tells apart (track, walls, hazards, water, blocks, start line, checkpoint
// box, car, skid marks, the dashboard's texts) stay at least 15 apart in
// CIEDE2000, and as far in normal vision, while staying near the colours they
// stand for. Contrast holds that for normal vision and all three at once. The
// README has the table; the palette tests measure it again.
constexpr uint32_t kVisionPalettes[][16] = {
    // deuteranopia
    {0x000000, 0x0000AA, 0x4CC501, 0x039B94, 0x6E0A00, 0xAA00AA, 0xA75200, 0xAAAAAA, 0x545454,
     0x5555FF, 0x63FFAF, 0x55FFFF, 0xD6697F, 0xFF55FF, 0xFFFF0C, 0xF5F9FF},
    // protanopia
    {0x000000, 0x0000AA, 0x00AA00, 0x00AFB4, 0x850000, 0xAA00AA, 0xB15900, 0xAAAAAA, 0x555555,
     0x5555FF, 0x81DBA5, 0x55FFFF, 0xFF6771, 0xFF55FF, 0xFEFF43, 0xF9FBFF},
    // tritanopia
    {0x000000, 0x0000AA, 0x00A700, 0x9BA399, 0x891A04, 0xAA00AA, 0x937350, 0xAAAAAA, 0x504A4A,
     0x5555FF, 0x55FF55, 0x55FFFF, 0xFF0034, 0xFF55FF, 0xEBD200, 0xFFFFFF},
    // contrast
    {0x000000, 0x0000AA, 0x82A400, 0x1CA59F, 0x690D00, 0xAA00AA, 0x8F5B1F, 0xAAAAAA, 0x504E4A,
     0x5555FF, 0x21FF00, 0x55FFFF, 0xFF1D81, 0xFF55FF, 0xC8EBB6, 0xFEF9FF},
};
static_assert(sizeof kVisionPalettes / sizeof kVisionPalettes[0] ==
              static_cast<size_t>(Palette::Count) - 1);

Palette shown = Palette::Original;

// The scale a constant, so that each pixel's copies are plain stores.
template <int kScale>
void expandFixed(const uint8_t* indices, uint32_t* pixels, const uint32_t colours[16]) {
    for (int x = 0; x < kScreenWidth; ++x) {
        const uint32_t c = colours[indices[x] & 15];
        for (int k = 0; k < kScale; ++k) *pixels++ = c;
    }
}
}  // namespace

void expandRow(const uint8_t* indices, uint32_t* pixels, int scale, const uint32_t colours[16]) {
    switch (scale) {
        case 1:
            return expandFixed<1>(indices, pixels, colours);
        case 2:
            return expandFixed<2>(indices, pixels, colours);
        case 3:
            return expandFixed<3>(indices, pixels, colours);
        case 4:
            return expandFixed<4>(indices, pixels, colours);
        default:
            for (int x = 0; x < kScreenWidth; ++x) {
                const uint32_t c = colours[indices[x] & 15];
                for (int k = 0; k < scale; ++k) *pixels++ = c;
            }
    }
}

const uint32_t* paletteColours(Palette palette) {
    if (palette <= Palette::Original || palette >= Palette::Count) return kPalette;
    return kVisionPalettes[static_cast<int>(palette) - 1];
}

void setShownPalette(Palette palette) {
    shown = palette;
}

const uint32_t* shownColours() {
    return paletteColours(shown);
}
