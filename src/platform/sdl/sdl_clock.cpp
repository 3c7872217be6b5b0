// SPDX-License-Identifier: GPL-3.0-or-later
// Pauses and the clock: a pause ends on its deadline to the microsecond, the
// time of day is the local clock's; the frame probe (ZUZU_FRAME_STATS) follows
// each race.
#include <time.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/sdl/sdl_backend.h"

namespace sdl_backend {

// A pause is a deadline on the steady clock (pause_clock.h): the thread sleeps
// to 300 us short of it and spins the rest, and what it overshoots is taken off
// the next one. Everything else a pause does, it does before it sleeps: the
// frame ends when the deadline passes, and nothing but the return stands
// between that and the game's next step.
FRAME_CODE void SdlPlatform::pause(int ms) {
    checkQuit();
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = pauseClock_.deadline(start, ms);
    // Keys that arrived before the last pause ended have been read by the frame
    // that followed it, so the screen now shows them.
    keysReadBy_ = lastDeadline_ + pauseClock_.carry();
    lastDeadline_ = deadline;
    if (statsFile_ && handler_.load()) stats_.pauseStarted(ms, nanos(start));
    if (wanted_.load(std::memory_order_acquire)) handOver();
    const Clock::time_point end = pacing::waitUntil(
        deadline, milliseconds(10),
        [&] {
            // Long pauses wake now and then to notice a quit and to present.
            checkQuit();
            if (wanted_.load(std::memory_order_acquire) &&
                deadline - Clock::now() > microseconds(500))
                handOver();
        },
        [&] {
            if (void (*warm)() = warmer_.load(std::memory_order_relaxed)) {
                // The screen is too big to warm whole: the race warms what its
                // frame reads of it, last, so that it stays nearest.
                pacing::warmProgram(screen.pixels, sizeof screen.pixels);
                warmFrame(warm);
            }
        },
        [&] {
            if (void (*warm)() = warmer_.load(std::memory_order_relaxed)) warmFrame(warm);
        });
    pauseClock_.ended(deadline, end, ms);
}

TimeOfDay SdlPlatform::timeOfDay() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    localtime_r(&ts.tv_sec, &local);
    return {static_cast<int16_t>(local.tm_hour), static_cast<int16_t>(local.tm_min),
            static_cast<int16_t>(local.tm_sec), static_cast<int16_t>(ts.tv_nsec / 10000000)};
}

// A race is the time the keyboard handler is in place: the probe follows it.
void SdlPlatform::setKeyboardHandler(KeyboardByteHandler handler) {
    if (statsFile_ && handler && !handler_.load()) {
        stats_.raceStarted();
        std::lock_guard lock(probeMutex_);
        keyToScreen_.clear();
    }
    const KeyboardByteHandler before = handler_.exchange(handler);
    if (padsOpen_.load() && handler && !before) wakeMain();  // for the keys a pad holds
    if (statsFile_ && !handler && before) {
        std::string keys;
        {
            std::lock_guard lock(probeMutex_);
            keys = keyToScreen_.summary();
        }
        if (std::FILE* f = std::fopen(statsFile_, "a")) {
            std::fprintf(f, "%s %s refresh_us=%lld\n", stats_.raceEnded().c_str(), keys.c_str(),
                         static_cast<long long>(
                             std::chrono::duration_cast<microseconds>(refreshInterval_).count()));
            std::fclose(f);
        }
    }
}

// What the race's next frame reads, its own and this backend's.
void SdlPlatform::warmFrame(void (*warm)()) {
    audio_.warm();
    if (statsFile_) stats_.warm();
    warm();
}

}  // namespace sdl_backend
