// SPDX-License-Identifier: GPL-3.0-or-later
// The game's icon: the title's last picture ("ZUZU" over "II" in light magenta)
// drawn from the character set, then scaled down by averaging, so that every
// size is sharp and none is hand-made. The installed icons and the window's are
// this one picture.
#pragma once

#include <cstdint>
#include <vector>

// The picture is 36 glyph pixels square, of 12 pixels each up to 432 and of as
// many as a larger icon needs beyond (a browser's install icon is 512).
constexpr int kIconLargest = 720;
// The size the window is given (one of the installed sizes).
constexpr int kWindowIconSize = 64;

// size x size pixels, row by row, three bytes (red, green, blue) each; empty for
// a size outside 1..kIconLargest.
std::vector<uint8_t> iconPicture(int size);
