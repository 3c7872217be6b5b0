// What a replay takes from the race and gives back to it: the start state a race
// inherits, the car's point in each frame, the lap times.
#pragma once

#include <string>
#include <string_view>

#include "platform/replay.h"

// CRC-32 and size of a file, read whole; false when it cannot be read.
bool fileChecksum(std::string_view name, uint32_t& crc, uint32_t& size);

class RaceReplayHooks : public ReplayHooks {
  public:
    RaceReplayHooks();
    void raceStarted(Replay& r) override;
    ReplayPoint carPoint() override;
    void raceEnded(Replay& r) override;

  private:
    // The lap text the race before left on the dashboard: the next race's
    // setup erases it, before the recorder can see it.
    std::string lapTextBefore_;
};

// Puts back what the replayed race inherited, before its setup runs.
void applyReplayStart(const Replay& r);
