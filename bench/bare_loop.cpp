// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's own limit for the race's pause: the same 3 ms pauses as the game
// keeps them, recorded the same way, with no frame work between them. The probe
// runs it beside a race, from before the race starts until after it ends.
//   zuzu-bare-loop [SECONDS]    (until SIGTERM or SIGINT without SECONDS)
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/frame_stats.h"
#include "platform/pause_clock.h"

namespace {
volatile std::sig_atomic_t stopped = 0;
void onStop(int) {
    stopped = 1;
}
}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3600.0;
    if (!(seconds > 0 && seconds <= 3600)) {
        std::fprintf(stderr, "usage: zuzu-bare-loop [SECONDS]\n");
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    using namespace pacing;
    prepareTimingThread();
    FrameStats stats;
    stats.raceStarted();
    PauseClock clock;
    const Clock::time_point stop = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(seconds));
    while (!stopped) {
        const Clock::time_point start = Clock::now();
        if (start >= stop) break;
        const Clock::time_point deadline = clock.deadline(start, 3);
        stats.pauseStarted(
            3,
            std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
        const Clock::time_point end = waitUntil(
            deadline, std::chrono::milliseconds(10), [] {}, [] {}, [] {});
        clock.ended(deadline, end, 3);
    }
    std::printf("%s\n", stats.raceEnded().c_str());
    return 0;
}
