// SPDX-License-Identifier: GPL-3.0-or-later
#include "autopilot.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "race/race.h"

namespace {

constexpr double kPi = std::numbers::pi;

double wrapDegrees(double a) {
    while (a > 180) a -= 360;
    while (a <= -180) a += 360;
    return a;
}

double dist(const Autopilot::Point& a, const Autopilot::Point& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

std::vector<Autopilot::Point> Autopilot::loadLine(const std::string& stem) {
    std::ifstream in(std::string(ZUZU_SOURCE_DIR) + "/data/tracks/" + stem + ".line");
    std::vector<Point> pts;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        Point p;
        if (ls >> p.x >> p.y) pts.push_back(p);
    }
    return pts;
}

Autopilot::Autopilot(std::vector<Point> line)
    : line_(std::move(line)), maxSpeed_(line_.size(), 1.0) {
    const size_t n = line_.size();
    if (n < 3) return;
    // The radius of the line at each point, from its neighbours three apart.
    std::vector<double> cornerSpeed(n);
    for (size_t i = 0; i < n; ++i) {
        const Point& a = line_[(i + n - 3) % n];
        const Point& b = line_[i];
        const Point& c = line_[(i + 3) % n];
        const double turn = std::fabs(wrapDegrees(
            (std::atan2(c.y - b.y, c.x - b.x) - std::atan2(b.y - a.y, b.x - a.x)) * 180 / kPi));
        const double length = (dist(a, b) + dist(b, c)) / 2;
        const double radius = turn < 1e-6 ? 1e9 : length / (turn * kPi / 180);
        // The velocity turns towards the heading by about 0.0035 px/frame each frame.
        cornerSpeed[i] = std::clamp(std::sqrt(0.0026 * radius), 0.18, 1.0);
    }
    // Braking takes room: a point allows only what can still be braked down to
    // the corners after it (about 0.0025 px/frame per frame).
    maxSpeed_ = cornerSpeed;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (n - 1 - k);
            const size_t j = (i + 1) % n;
            const double d = dist(line_[i], line_[j]);
            maxSpeed_[i] =
                std::min(maxSpeed_[i], std::sqrt(maxSpeed_[j] * maxSpeed_[j] + 2 * 0.0018 * d));
        }
}

Autopilot Autopilot::personPaced(std::vector<Point> line) {
    Autopilot a(std::move(line));
    a.paced_ = true;
    return a;
}

double Autopilot::allowedSpeed() const {
    double v = 1.0;
    for (size_t k = 0; k < 3; ++k) v = std::min(v, maxSpeed_[(index_ + k) % line_.size()]);
    return v;
}

void Autopilot::setKey(HeadlessPlatform& keyboard, uint8_t scan, bool down) {
    if (held_[scan] == down) return;
    held_[scan] = down;
    keyboard.deliverKeyboardByte(down ? scan : static_cast<uint8_t>(scan + 128));
    if (down) {
        lastPressed_ = scan;
        pressedAt_ = frame_;
    } else if (scan == lastPressed_) {
        lastPressed_ = 0;
    }
}

void Autopilot::pacedFrame(HeadlessPlatform& keyboard, double error, double want) {
    constexpr int kLook = 50, kRepeatDelay = 220, kRepeatEvery = 13;  // frames of 3 ms
    const CarState& c = carState;
    if (frame_ % kLook == 1) {
        // The heading turns a degree a frame while an arrow is held.
        if (std::fabs(error) > 6) {
            const uint8_t arrow = error > 0 ? kScanRight : kScanLeft;
            setKey(keyboard, arrow == kScanRight ? kScanLeft : kScanRight, false);
            setKey(keyboard, arrow, true);
            turnUntil_ = frame_ + std::clamp(static_cast<int>(std::fabs(error)), 20, 90);
        }
        setKey(keyboard, kScanUp, c.speed < want - 0.01);
        setKey(keyboard, kScanDown, c.speed > want + 0.06);
    }
    if (frame_ >= turnUntil_) {
        setKey(keyboard, kScanRight, false);
        setKey(keyboard, kScanLeft, false);
    }
    if (lastPressed_ && held_[lastPressed_] && frame_ - pressedAt_ >= kRepeatDelay &&
        (frame_ - pressedAt_ - kRepeatDelay) % kRepeatEvery == 0)
        keyboard.deliverKeyboardByte(lastPressed_);
}

void Autopilot::releaseAll(HeadlessPlatform& keyboard) {
    for (uint8_t k : {kScanUp, kScanDown, kScanLeft, kScanRight}) setKey(keyboard, k, false);
}

void Autopilot::frame(HeadlessPlatform& keyboard) {
    const CarState& c = carState;
    const Point pos{c.posX, c.posY};
    const size_t n = line_.size();
    // Progress along the line: the nearest point a little way ahead.
    size_t best = index_;
    double bestD = dist(pos, line_[index_]);
    for (size_t k = 1; k < 12; ++k) {
        const size_t i = (index_ + k) % n;
        const double d = dist(pos, line_[i]);
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    if (best < index_) ++laps_;
    index_ = best;

    // Aim at a point further ahead the faster the car goes.
    const double lookahead = 18 + 40 * c.speed;
    size_t t = index_;
    double run = 0;
    while (run < lookahead) {
        const size_t next = (t + 1) % n;
        run += dist(line_[t], line_[next]);
        t = next;
    }
    const Point& target = line_[t];
    const double toTarget = std::atan2(target.y - pos.y, target.x - pos.x) * 180 / kPi;
    // The velocity lags the heading: steer past the target by the lag.
    double aim = toTarget;
    const double v = std::hypot(c.velX, c.velY);
    if (v > 0.05) {
        const double moving = std::atan2(c.velY, c.velX) * 180 / kPi;
        aim += std::clamp(wrapDegrees(toTarget - moving) * 0.8, -40.0, 40.0);
    }
    const double error = wrapDegrees(aim - c.heading);
    ++frame_;
    if (paced_) return pacedFrame(keyboard, error, allowedSpeed());
    setKey(keyboard, kScanRight, error > 3);
    setKey(keyboard, kScanLeft, error < -3);

    const double want = allowedSpeed();
    setKey(keyboard, kScanUp, c.speed < want - 0.005);
    setKey(keyboard, kScanDown, c.speed > want + 0.02);
}
