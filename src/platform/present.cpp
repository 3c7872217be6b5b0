// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present.h"

#include "pc/screen.h"

namespace {
// The scale a constant, so that each pixel's copies are plain stores.
template <int kScale>
void expandFixed(const uint8_t* indices, uint32_t* pixels, const uint32_t colours[16]) {
    for (int x = 0; x < kScreenWidth; ++x) {
        const uint32_t c = colours[indices[x] & 15];
        for (int k = 0; k < kScale; ++k) *pixels++ = c;
    }
}
}  // namespace

void expandRow(const uint8_t* indices, uint32_t* pixels, int scale, const uint32_t colours[16]) {
    switch (scale) {
        case 1:
            return expandFixed<1>(indices, pixels, colours);
        case 2:
            return expandFixed<2>(indices, pixels, colours);
        case 3:
            return expandFixed<3>(indices, pixels, colours);
        case 4:
            return expandFixed<4>(indices, pixels, colours);
        default:
            for (int x = 0; x < kScreenWidth; ++x) {
                const uint32_t c = colours[indices[x] & 15];
                for (int k = 0; k < scale; ++k) *pixels++ = c;
            }
    }
}
