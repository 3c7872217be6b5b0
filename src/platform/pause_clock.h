// SPDX-License-Identifier: GPL-3.0-or-later
// The 3 ms pause of a race frame as the SDL backend keeps it, shared with the
// benchmark's bare loop so that the two are the same pause.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace pacing {

using Clock = std::chrono::steady_clock;

// The last stretch of a pause is spun rather than slept: a wake-up from sleep
// comes late by up to a few hundred microseconds on a busy machine.
constexpr std::chrono::microseconds kSpin{300};
// What overshoot is taken off the next pause: enough for a late wake-up, not a stall.
constexpr std::chrono::milliseconds kMaxCarry{1};

// For the thread that pauses: no timer slack (it would add tens of microseconds to
// every pause), and a short scheduler slice, so that its wake-up takes the core
// from whatever runs there instead of waiting for that task's slice to end.
void prepareTimingThread();

// Brings the program's own code and small data into the core's caches, all but
// [skip, skip + skipBytes): while the game slept, another program on its core
// will have emptied them, and a frame that fetches its code line by line from
// main memory takes several times as long as one that finds it close by.
void warmProgram(const void* skip, size_t skipBytes);

// An absolute-deadline sleep on the steady clock.
void sleepUntil(Clock::time_point t);

// The deadlines of a run of pauses. Each deadline is the pause's start plus its
// length, less what the pause before overshot (at most kMaxCarry): the mean frame
// is then its work plus exactly the pause, with no frame clock behind it.
class PauseClock {
  public:
    Clock::time_point deadline(Clock::time_point start, int ms) const {
        return start + std::chrono::milliseconds(ms > 0 ? ms : 0) - carry_;
    }
    // The pause with this deadline ended at `now`.
    void ended(Clock::time_point deadline, Clock::time_point now, int ms) {
        carry_ = ms <= 0 ? Clock::duration::zero()
                         : std::min<Clock::duration>(now - deadline, kMaxCarry);
    }
    Clock::duration carry() const { return carry_; }

  private:
    Clock::duration carry_{};
};

// How long before its deadline a pause makes its last, small warming pass: what
// the spin's first pass fetched may be gone again by then, if the machine took
// the core away for a moment.
constexpr std::chrono::microseconds kLastWarm{20};

// Waits for `deadline`: sleeps to kSpin short of it, at most `wakeEvery` at a time,
// calling between() after each sleep, then calls spinning() once and spins, and
// calls lastly() once kLastWarm before the deadline. Returns the time it saw the
// deadline pass.
template <class Between, class Spinning, class Lastly>
Clock::time_point waitUntil(Clock::time_point deadline, Clock::duration wakeEvery, Between between,
                            Spinning spinning, Lastly lastly) {
    bool spun = false, last = false;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return now;
        if (deadline - now <= kSpin) {
            if (!spun) {
                spun = true;
                spinning();
            } else if (!last && deadline - now <= kLastWarm) {
                last = true;
                lastly();
            }
            continue;
        }
        sleepUntil(std::min<Clock::time_point>(deadline - kSpin, now + wakeEvery));
        between();
    }
}

}  // namespace pacing
