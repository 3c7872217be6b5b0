// SPDX-License-Identifier: GPL-3.0-or-later
// Reading texts back from the screen, the way a player reads them: the cells of
// the 8 x 8 set at a place, in one colour, matched against the font.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "pc/font.h"
#include "pc/screen.h"

namespace screen_text {

// The glyph whose pixels are exactly those of the colour in the cell at (x, y);
// '?' when none is. Printable ASCII wins where glyphs look alike.
inline char cellAt(int x, int y, uint8_t colour, int size) {
    static const std::map<uint64_t, char> glyphs = [] {
        std::map<uint64_t, char> m;
        for (int pass = 0; pass < 2; ++pass)
            for (int c = 0; c < 256; ++c) {
                if ((pass == 0) != (c >= 32 && c < 127)) continue;
                uint64_t key = 0;
                for (int r = 0; r < 8; ++r) key |= uint64_t(kFont8x8[c][r]) << (8 * r);
                m.emplace(key, static_cast<char>(c));
            }
        return m;
    }();
    uint64_t key = 0;
    for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b) {
            // Every pixel of a magnified glyph's block must agree.
            bool all = true, any = false;
            for (int dy = 0; dy < size; ++dy)
                for (int dx = 0; dx < size; ++dx) {
                    const bool set = getPixel(x + (b * size) + dx, y + (r * size) + dy) == colour;
                    all = all && set;
                    any = any || set;
                }
            if (any != all) return '?';
            if (all) key |= uint64_t(0x80 >> b) << (8 * r);
        }
    const auto it = glyphs.find(key);
    return it == glyphs.end() ? '?' : it->second;
}

}  // namespace screen_text

// The text in `colour` starting at (x, y): `cells` cells read, trailing blanks
// dropped. Text that is not there reads as blanks, a broken or overdrawn glyph as '?'.
inline std::string readText(int x, int y, uint8_t colour, int cells = 40, int size = 1) {
    std::string s;
    for (int i = 0; i < cells; ++i) s += screen_text::cellAt(x + 8 * size * i, y, colour, size);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
