// Which races the game keeps as replays, in its working directory beside the
// score files: the race that set a track's best lap (the table's first row) as
// <stem>.rpl, and the session's most recent race as last.rpl. The original's
// files stay as they are; these are extra files that it never reads.
#pragma once

#include <optional>
#include <string_view>

#include "race/race_replay.h"

constexpr std::string_view kLastReplayName = "last.rpl";

std::string replayFileName(int track);  // "<stem>.rpl"

// Writes the replay as safely as a score file is written. False when nothing was.
bool keepReplay(std::string_view name, const Replay& r);

class ReplayKeeper : public RaceReplayHooks {
  public:
    void raceStarted(Replay& r) override;
    void recorded(const Replay& r) override;
    // The best lap is known to hold the table's first row only once the score
    // file has been written, after the name entry: looked for whenever the game
    // waits for a key again.
    void idle() override;

    // The ghost: the car of the race that holds the track's best lap, drawn
    // frame by frame beside the player's, in a dim colour.
    void setGhost(bool on) { ghostOn_ = on; }
    // Draws it into a copy of the screen about to be presented; never into the
    // screen itself, which the race reads its terrain from.
    void drawGhost(uint8_t* pixels, uint32_t frame) const;

  private:
    bool ghostOn_ = false;
    std::optional<Replay> ghost_;
    std::optional<Replay> candidate_;
    int32_t candidateLap_ = 0;
};

// The smallest positive lap of the replay's three; 0 when none is.
int32_t replayBestLap(const Replay& r);
