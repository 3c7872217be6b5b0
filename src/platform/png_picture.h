// SPDX-License-Identifier: GPL-3.0-or-later
// The 640 x 480 picture as a PNG of the 16-colour palette.
#pragma once

#include <cstdint>
#include <cstdio>

// Writes the picture (640 x 480 palette indices) to `f`; false when libpng failed.
bool writePalettePng(std::FILE* f, const uint8_t* pixels);
