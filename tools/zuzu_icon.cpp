// SPDX-License-Identifier: GPL-3.0-or-later
// zuzu-icon SIZE OUT.png: the desktop icon, drawn from the title's last picture
// ("ZUZU" over "II" in light magenta) by the game's own screen code, then scaled
// down to SIZE x SIZE by averaging, so every size is sharp and none is hand-made.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/screen.h"

namespace {

// The title's layout in glyph pixels: "ZUZU" is 32 wide, "II" sits 10 lower and
// 8 in, so the picture is 32 x 18, here centred in a square of 36.
constexpr int kUnits = 36;
constexpr int kMagnification = 12;  // the largest that fits the 480 rows
constexpr int kSide = kUnits * kMagnification;

void drawTitlePicture() {
    resetScreen();
    clearScreen();
    setColour(13);
    setTextSize(kMagnification);
    const int x = 2 * kMagnification, y = 9 * kMagnification;
    drawText(x, y, "ZUZU");
    drawText(x + 8 * kMagnification, y + 10 * kMagnification, "II");
}

// For each output pixel along one axis, the source pixels it covers and how much.
struct Share {
    int from;
    double weight;
};

std::vector<std::vector<Share>> shares(int size) {
    std::vector<std::vector<Share>> out(size);
    const double step = static_cast<double>(kSide) / size;
    for (int o = 0; o < size; ++o) {
        const double a = o * step, b = (o + 1) * step;
        for (int s = static_cast<int>(a); s < kSide && s < b; ++s) {
            const double w = std::min<double>(b, s + 1) - std::max<double>(a, s);
            if (w > 0) out[o].push_back({s, w / step});
        }
    }
    return out;
}

bool writeIcon(const std::string& path, int size) {
    const auto along = shares(size);
    std::vector<png_byte> rgb(static_cast<size_t>(size) * size * 3);
    for (int oy = 0; oy < size; ++oy)
        for (int ox = 0; ox < size; ++ox) {
            double sum[3] = {0, 0, 0};
            for (const Share& sy : along[oy])
                for (const Share& sx : along[ox]) {
                    const uint32_t c = kPalette[screen.pixels[sy.from][sx.from]];
                    const double w = sx.weight * sy.weight;
                    sum[0] += w * ((c >> 16) & 0xFF);
                    sum[1] += w * ((c >> 8) & 0xFF);
                    sum[2] += w * (c & 0xFF);
                }
            for (int k = 0; k < 3; ++k)
                rgb[(static_cast<size_t>(oy) * size + ox) * 3 + k] =
                    static_cast<png_byte>(std::min(255.0, sum[k] + 0.5));
        }

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) png_write_row(png, &rgb[static_cast<size_t>(y) * size * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > kSide) {
        std::fprintf(stderr, "usage: zuzu-icon SIZE OUT.png  (SIZE 16 to %d)\n", kSide);
        return 2;
    }
    drawTitlePicture();
    if (!writeIcon(argv[2], size)) {
        std::fprintf(stderr, "%s: cannot write the file\n", argv[2]);
        return 1;
    }
    return 0;
}
