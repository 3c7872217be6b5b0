// SPDX-License-Identifier: GPL-3.0-or-later
// Turning the screen's palette indices into the window's pixels.
#pragma once

#include <cstdint>

#include "settings/settings.h"

// Each palette's 16 colours as 0xRRGGBB; Original is the screen's own.
const uint32_t* paletteColours(Palette palette);

// The colours every picture is shown in: the window, the page, screenshots and
// GIFs. Only the showing changes: the screen keeps its indices, and the race reads
// those, so no palette can change a race.
void setShownPalette(Palette palette);
const uint32_t* shownColours();

// One row of 640 indices into `scale` times as many pixels of the given colours.
void expandRow(const uint8_t* indices, uint32_t* pixels, int scale, const uint32_t colours[16]);
