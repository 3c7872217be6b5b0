#include "platform/present.h"

#include "platform/screen.h"

void expandRow(const uint8_t* indices, uint32_t* pixels, int scale, const uint32_t colours[16]) {
    if (scale == 1) {
        for (int x = 0; x < kScreenWidth; ++x) pixels[x] = colours[indices[x] & 15];
        return;
    }
    for (int x = 0; x < kScreenWidth; ++x) {
        const uint32_t c = colours[indices[x] & 15];
        for (int k = 0; k < scale; ++k) *pixels++ = c;
    }
}
