// The frame-timing probe: the period of every race frame, from one 3 ms pause to
// the next, leaving out frames that hold any other pause (a crash, a lap, the end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FrameStats {
  public:
    FrameStats();
    void raceStarted();
    void pauseStarted(int ms, int64_t nowNs);
    // One line: frames, then median, 99th percentile, maximum and mean in microseconds.
    std::string raceEnded();

  private:
    std::vector<int64_t> periods_;  // room for a long race, so frames never allocate
    int64_t lastFrameNs_ = -1;
};
