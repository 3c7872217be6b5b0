// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pause_clock.h"

#if defined(__linux__)
#include <linux/sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#else
#include <thread>
#endif

namespace pacing {

#if defined(__linux__)
namespace {
// The kernel's struct sched_attr, first version (48 bytes).
struct SchedAttr {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};
}  // namespace

void prepareTimingThread() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    // A normal thread asking for a 0.5 ms slice needs no privilege; the kernel
    // then lets its wake-ups preempt tasks with longer slices. The spin and the
    // frame fit in it. Older kernels ignore the request or refuse it, and the
    // pause works as before.
    // The thread's nice value and policy stay as the player set them.
#if defined(SYS_sched_getattr) && defined(SYS_sched_setattr)
    SchedAttr attr{};
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.policy != SCHED_NORMAL)
        return;
    attr.size = sizeof attr;
    attr.flags = 0;
    attr.runtime = 500'000;
    (void)syscall(SYS_sched_setattr, 0, &attr, 0);
#endif
}

// The linker's bounds of the loaded program, code first, data and bss last.
extern "C" const char __executable_start[];
extern "C" const char _end[];

void warmProgram(const void* skip, size_t skipBytes) {
    const auto from = reinterpret_cast<uintptr_t>(skip);
    const auto to = from + skipBytes;
    // A prefetch never faults, so the gaps between the segments cost nothing.
    for (auto p = reinterpret_cast<uintptr_t>(__executable_start);
         p < reinterpret_cast<uintptr_t>(_end); p += 64)
        if (p < from || p >= to) __builtin_prefetch(reinterpret_cast<const void*>(p), 0, 2);
}

void sleepUntil(Clock::time_point t) {
    // steady_clock is CLOCK_MONOTONIC on Linux.
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

#else
// Elsewhere (the browser build) nothing pauses this way; these only keep the
// shared code whole.
void prepareTimingThread() {}

void warmProgram(const void*, size_t) {}

void sleepUntil(Clock::time_point t) {
    std::this_thread::sleep_until(t);
}
#endif

}  // namespace pacing
