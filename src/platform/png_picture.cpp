// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/png_picture.h"

#include <png.h>

#include "pc/screen.h"
#include "platform/present.h"

bool writePalettePng(std::FILE* f, const uint8_t* pixels) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i)
        palette[i] = {static_cast<png_byte>(shownColours()[i] >> 16),
                      static_cast<png_byte>(shownColours()[i] >> 8),
                      static_cast<png_byte>(shownColours()[i])};
    png_set_PLTE(png, info, palette, 16);
    png_write_info(png, info);
    for (int y = 0; y < kScreenHeight; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels + size_t(y) * kScreenWidth));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
