// The machine's own limit for the race's pause: the same 3 ms pauses as the game
// keeps them, recorded the same way, with no frame work between them. The probe
// runs it beside a race.
//   zuzu-bare-loop SECONDS
#include <cstdio>
#include <cstdlib>

#include "platform/frame_stats.h"
#include "platform/pause_clock.h"

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (!(seconds > 0 && seconds < 3600)) {
        std::fprintf(stderr, "usage: zuzu-bare-loop SECONDS\n");
        return 2;
    }
    using namespace pacing;
    prepareTimingThread();
    FrameStats stats;
    stats.raceStarted();
    PauseClock clock;
    const Clock::time_point stop = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(seconds));
    for (;;) {
        const Clock::time_point start = Clock::now();
        if (start >= stop) break;
        const Clock::time_point deadline = clock.deadline(start, 3);
        stats.pauseStarted(
            3,
            std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
        const Clock::time_point end = waitUntil(
            deadline, std::chrono::milliseconds(10), [] {}, [] {});
        clock.ended(deadline, end, 3);
    }
    std::printf("%s\n", stats.raceEnded().c_str());
    return 0;
}
