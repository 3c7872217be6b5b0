// SPDX-License-Identifier: GPL-3.0-or-later
// Turning the screen's palette indices into the window's pixels.
#pragma once

#include <cstdint>

// One row of 640 indices into `scale` times as many pixels of the given colours.
void expandRow(const uint8_t* indices, uint32_t* pixels, int scale, const uint32_t colours[16]);
