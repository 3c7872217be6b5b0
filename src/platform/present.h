// Turning the screen's palette indices into the window's pixels.
#pragma once

#include <cstdint>

// 640 x 480 indices into 0xAARRGGBB pixels, rows `pitchBytes` apart.
void indicesToArgb(const uint8_t* indices, void* pixels, int pitchBytes);
