// SPDX-License-Identifier: GPL-3.0-or-later
// The game's icon: the title's last picture ("ZUZU" over "II" in light magenta)
// drawn from the character set, then scaled down by averaging, so that every
// size is sharp and none is hand-made. The installed icons and the window's are
// this one picture.
#pragma once

#include <cstdint>
#include <vector>

// The picture at full size is 432 pixels square: 36 glyph pixels of 12.
constexpr int kIconLargest = 432;
// The size the window is given (one of the installed sizes).
constexpr int kWindowIconSize = 64;

// size x size pixels, row by row, three bytes (red, green, blue) each; empty for
// a size outside 1..kIconLargest.
std::vector<uint8_t> iconPicture(int size);
