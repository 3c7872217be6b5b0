// SPDX-License-Identifier: GPL-3.0-or-later
// A driver for the headless game that uses only what a player has: the car's
// state as it can be seen, a racing line, and the arrow keys, sent as the make
// and break bytes of a keyboard at the frame's pause.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/headless/headless.h"

class Autopilot {
  public:
    struct Point {
        double x, y;
    };

    // The racing line beside a course's source: data/tracks/<stem>.line.
    static std::vector<Point> loadLine(const std::string& stem);

    explicit Autopilot(std::vector<Point> line);

    // Drives at a person's pace instead of deciding every frame: a look at the
    // road every 150 ms, the arrows tapped for as long as the turn wants (60 to
    // 270 ms), Up and Down changed only at a look, and the keyboard's own
    // repeats of the key pressed last while it is held (660 ms, then 25 a
    // second, as a desktop's keyboard does).
    static Autopilot personPaced(std::vector<Point> line);

    // Decides the keys for this frame and sends the bytes that change them.
    void frame(HeadlessPlatform& keyboard);
    // Lets go of every key (before the race ends, so none is held into the next).
    void releaseAll(HeadlessPlatform& keyboard);

    int lapsDriven() const { return laps_; }

  private:
    void setKey(HeadlessPlatform& keyboard, uint8_t scan, bool down);
    void pacedFrame(HeadlessPlatform& keyboard, double error, double want);
    double allowedSpeed() const;

    std::vector<Point> line_;
    std::vector<double> maxSpeed_;  // the speed each point of the line allows
    size_t index_ = 0;
    int laps_ = 0;
    bool held_[128] = {};
    bool paced_ = false;
    int frame_ = 0;
    int turnUntil_ = 0;  // the frame a tapped arrow is let go
    uint8_t lastPressed_ = 0;
    int pressedAt_ = 0;
};
