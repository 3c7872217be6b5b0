#include "platform/present.h"

#include <array>

#include "platform/screen.h"

namespace {
const std::array<uint32_t, 16> kArgb = [] {
    std::array<uint32_t, 16> a{};
    for (int i = 0; i < 16; ++i) a[i] = 0xFF000000u | kPalette[i];
    return a;
}();
}  // namespace

void indicesToArgb(const uint8_t* indices, void* pixels, int pitchBytes) {
    for (int y = 0; y < kScreenHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitchBytes);
        const uint8_t* src = indices + y * kScreenWidth;
        for (int x = 0; x < kScreenWidth; ++x) row[x] = kArgb[src[x] & 15];
    }
}
