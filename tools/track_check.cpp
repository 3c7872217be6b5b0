// SPDX-License-Identifier: GPL-3.0-or-later
#include "track_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pc/screen.h"
#include "platform/files.h"
#include "track/track.h"

namespace {

// The lap test takes a rectangle grown by 4 pixels on every side.
struct Box {
    int x1, y1, x2, y2;
};
Box grown(const TrackRect& r) {
    return {r.x1 - 4, r.y1 - 4, r.x2 + 4, r.y2 + 4};
}

bool touches(const Box& a, const Box& b) {
    return a.x1 <= b.x2 + 1 && b.x1 <= a.x2 + 1 && a.y1 <= b.y2 + 1 && b.y1 <= a.y2 + 1;
}

double distanceToBox(double x, double y, const Box& b) {
    const double dx = std::max({b.x1 - x, 0.0, x - b.x2});
    const double dy = std::max({b.y1 - y, 0.0, y - b.y2});
    return std::sqrt(dx * dx + dy * dy);
}

// Nearer than this, the box is reached without driving the course.
constexpr double kMinCheckpointDistance = 80;
constexpr int kDashboardTop = 460;

}  // namespace

void renderTrack(const std::string& path, const TrackSource& track, bool overlay) {
    resetScreen();
    std::memset(&trackData, 0, sizeof trackData);
    GameFile file;
    if (file.openExisting(path)) readTrack(file);
    drawTrack();
    if (!overlay) return;
    auto outline = [](const Box& b, uint8_t colour) {
        setColour(colour);
        drawLine(b.x1, b.y1, b.x2, b.y1);
        drawLine(b.x2, b.y1, b.x2, b.y2);
        drawLine(b.x2, b.y2, b.x1, b.y2);
        drawLine(b.x1, b.y2, b.x1, b.y1);
    };
    outline(grown(track.checkpoint), 13);
    outline(grown(track.start), 15);
    setColour(12);
    for (const Hazard& h : track.hazards) drawLine(h.x, h.topY - 1, h.x, h.baseY + 1);
}

std::vector<std::string> checkTrack(const std::string& path, const TrackSource& t) {
    std::vector<std::string> faults;
    auto fault = [&](std::string s) { faults.push_back(std::move(s)); };
    auto countCheck = [&](const char* what, const std::optional<int16_t>& stored, size_t n,
                          int cap) {
        const long c = stored ? *stored : static_cast<long>(n);
        if (c < 0 || c > cap)
            fault(std::string(what) + ": count " + std::to_string(c) + " is outside 0.." +
                  std::to_string(cap));
    };
    countCheck("walls", t.wallCount, t.walls.size(), kMaxWallPoints);
    countCheck("hazards", t.hazardCount, t.hazards.size(), kMaxHazards);
    countCheck("water", t.waterCount, t.water.size(), kMaxWaterMarks);
    countCheck("blocks", t.blockCount, t.blocks.size(), kMaxBlockMarks);
    countCheck("labels", t.labelCount, t.labels.size(), kMaxLabels);

    auto place = [&](const std::string& what, int x, int y, int w, int h) {
        const std::string at = what + " at " + std::to_string(x) + " " + std::to_string(y);
        if (x < 0 || y < 0 || x + w > kScreenWidth || y + h > kScreenHeight)
            fault(at + " is off the screen");
        else if (y + h > kDashboardTop)
            fault(at + " is in the dashboard row (y 460 and below)");
    };
    for (const TrackPoint& p : t.walls)
        if (p.x != 0 || p.y != 0) place("wall point", p.x, p.y, 1, 1);
    for (const TrackPoint& p : t.water) place("water mark", p.x, p.y, 8, 8);
    for (const TrackPoint& p : t.blocks) place("block mark", p.x, p.y, 8, 8);
    for (const TrackSource::Label& l : t.labels) place("label", l.x, l.y, 8 * l.length, 8);
    for (const Hazard& h : t.hazards) {
        place("hazard", h.x, std::min(h.topY, h.baseY) - 1, 1, std::abs(h.baseY - h.topY) + 3);
        if (h.topY >= h.baseY)
            fault("hazard at " + std::to_string(h.x) + ": its top is not above its base");
    }
    place("start line end", t.start.x1, t.start.y1, 1, 1);
    place("start line end", t.start.x2, t.start.y2, 1, 1);

    renderTrack(path, t, false);
    const int cx = static_cast<int>(std::lround((t.start.x1 + t.start.x2) / 2.0));
    const int cy = static_cast<int>(std::lround((t.start.y1 + t.start.y2) / 2.0));
    bool nearCrash = false;
    for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx) {
            const uint8_t c = getPixel(cx + dx, cy + dy);
            if (c == 6 || c == 10 || c == 14) nearCrash = true;
        }
    if (nearCrash)
        fault("the start line's centre " + std::to_string(cx) + " " + std::to_string(cy) +
              " lies within 5 pixels of a wall, block or hazard");

    const Box cp = grown(t.checkpoint), band = grown(t.start);
    if (cp.x1 > cp.x2 || cp.y1 > cp.y2) fault("the checkpoint box is empty (x1 > x2 or y1 > y2)");
    if (touches(cp, band))
        fault("the checkpoint box touches the start line's band");
    else if (distanceToBox(cx, cy, cp) < kMinCheckpointDistance)
        fault("the checkpoint box is too near the start for a real lap (under " +
              std::to_string(static_cast<int>(kMinCheckpointDistance)) + " pixels)");
    return faults;
}
