// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/icon.h"

#include <algorithm>
#include <string_view>

#include "pc/font.h"
#include "pc/screen.h"

namespace {

// The title's layout in glyph pixels: "ZUZU" is 32 wide, "II" sits 10 lower and
// 8 in, so the picture is 32 x 18, here centred in a square of 36.
constexpr int kUnits = 36;
constexpr int kMagnification = 12;
constexpr uint8_t kColour = 13;

struct Glyphs {
    uint8_t at[kUnits][kUnits] = {};
};

Glyphs titleGlyphs() {
    Glyphs g;
    const auto draw = [&](int x, int y, std::string_view text) {
        for (unsigned char ch : text) {
            for (int row = 0; row < 8; ++row)
                for (int col = 0; col < 8; ++col)
                    if (kFont8x8[ch][row] & (0x80 >> col)) g.at[y + row][x + col] = kColour;
            x += 8;
        }
    };
    draw(2, 9, "ZUZU");
    draw(10, 19, "II");
    return g;
}

// For each output pixel along one axis, the source pixels it covers and how much.
struct Share {
    int from;
    double weight;
};

std::vector<std::vector<Share>> shares(int size, int side) {
    std::vector<std::vector<Share>> out(size);
    const double step = static_cast<double>(side) / size;
    for (int o = 0; o < size; ++o) {
        const double a = o * step, b = (o + 1) * step;
        for (int s = static_cast<int>(a); s < side && s < b; ++s) {
            const double w = std::min<double>(b, s + 1) - std::max<double>(a, s);
            if (w > 0) out[o].push_back({s, w / step});
        }
    }
    return out;
}

}  // namespace

std::vector<uint8_t> iconPicture(int size) {
    if (size < 1 || size > kIconLargest) return {};
    const Glyphs g = titleGlyphs();
    const int magnification = std::max(kMagnification, (size + kUnits - 1) / kUnits);
    const auto along = shares(size, kUnits * magnification);
    std::vector<uint8_t> rgb(static_cast<size_t>(size) * size * 3);
    for (int oy = 0; oy < size; ++oy)
        for (int ox = 0; ox < size; ++ox) {
            double sum[3] = {0, 0, 0};
            for (const Share& sy : along[oy])
                for (const Share& sx : along[ox]) {
                    const uint8_t index = g.at[sy.from / magnification][sx.from / magnification];
                    const uint32_t c = kPalette[index];
                    const double w = sx.weight * sy.weight;
                    sum[0] += w * ((c >> 16) & 0xFF);
                    sum[1] += w * ((c >> 8) & 0xFF);
                    sum[2] += w * (c & 0xFF);
                }
            for (int k = 0; k < 3; ++k)
                rgb[(static_cast<size_t>(oy) * size + ox) * 3 + k] =
                    static_cast<uint8_t>(std::min(255.0, sum[k] + 0.5));
        }
    return rgb;
}
