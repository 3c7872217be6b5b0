// SPDX-License-Identifier: GPL-3.0-or-later
// The frame-timing probe (ZUZU_FRAME_STATS): the period of every race frame, from
// one 3 ms pause to the next, leaving out frames that hold any other pause (a
// crash, a lap, the end), and how long a key takes to reach the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Percentiles of a set of durations in nanoseconds, as the probe prints them.
struct Spread {
    size_t count = 0;
    double medianUs = 0, p99Us = 0, maxUs = 0, meanUs = 0;
};
Spread spreadOf(std::vector<int64_t> ns);

class FrameStats {
  public:
    // The room is touched here, so that recording a frame never faults a page in.
    explicit FrameStats(size_t capacity = size_t(1) << 20);
    void raceStarted();
    // Called by the pause once its deadline is set, before it sleeps: nothing
    // here can lengthen a frame.
    void pauseStarted(int ms, int64_t nowNs) {
        if (ms != 3) {
            lastFrameNs_ = -1;
            return;
        }
        if (lastFrameNs_ >= 0 && count_ < periods_.size())
            periods_[count_++] = nowNs - lastFrameNs_;
        lastFrameNs_ = nowNs;
    }
    // The next frame's slot, so that recording it finds its line in the cache.
    void warm() const {
        if (count_ < periods_.size()) __builtin_prefetch(&periods_[count_], 1);
    }
    // One line: frames, then median, 99th percentile, maximum and mean in microseconds.
    std::string raceEnded() const;

  private:
    std::vector<int64_t> periods_;
    size_t count_ = 0;
    int64_t lastFrameNs_ = -1;
};

// Key to screen: from a make byte's arrival in the main thread to the end of the
// first present of a picture drawn after a frame that had read it. Main thread only.
class KeyToScreen {
  public:
    void clear();
    void keyArrived(int64_t ns);
    // A present that ended at doneNs, of a picture showing every key that
    // arrived by appliedNs.
    void presented(int64_t appliedNs, int64_t doneNs);
    // "keys=N key_median_us=... key_p99_us=... key_max_us=...".
    std::string summary() const;

  private:
    std::vector<int64_t> waiting_;  // arrivals not yet shown, oldest first
    std::vector<int64_t> latencies_;
};
