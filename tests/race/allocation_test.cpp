// SPDX-License-Identifier: GPL-3.0-or-later
#include <atomic>
#include <cstdlib>
#include <new>

#include "race/race_test_support.h"

// Every allocation of the test program is counted here.
namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Only this file's operator new hands out memory, and it takes it from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

class FrameAllocations : public RaceTest {};

TEST_F(FrameAllocations, AFrameAllocatesNothing) {
    useCourse("jammu");
    loadTrack("oval.trk");
    resetCar();
    raceState.lap = 1;
    resetHazards();
    startClock();
    installKeyboardHandler();
    // Driving with every control, through redraws, hazard steps, engine ticks
    // and the speed readout.
    hold({kScanUp, kScanRight});
    headless.tones.reserve(10000);  // the test's own record of the tones
    raceFrame();
    const long before = allocations.load();
    for (int i = 0; i < 400; ++i) {
        if (i == 200) hold({kScanDown, kScanLeft, kScanB});
        raceFrame();
        raceState.raceEnd = 0;
    }
    EXPECT_EQ(allocations.load() - before, 0);
    removeKeyboardHandler();
}

}  // namespace
