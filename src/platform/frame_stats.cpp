// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/frame_stats.h"

#include <algorithm>
#include <cstdio>

Spread spreadOf(std::vector<int64_t> ns) {
    Spread s;
    s.count = ns.size();
    if (ns.empty()) return s;
    std::sort(ns.begin(), ns.end());
    double sum = 0;
    for (int64_t v : ns) sum += static_cast<double>(v);
    const auto us = [](int64_t v) { return static_cast<double>(v) / 1000.0; };
    s.medianUs = us(ns[ns.size() / 2]);
    s.p99Us = us(ns[std::min(ns.size() - 1, ns.size() * 99 / 100)]);
    s.maxUs = us(ns.back());
    s.meanUs = sum / static_cast<double>(ns.size()) / 1000.0;
    return s;
}

FrameStats::FrameStats(size_t capacity) : periods_(capacity, 0) {}

void FrameStats::raceStarted() {
    count_ = 0;
    lastFrameNs_ = -1;
}

std::string FrameStats::raceEnded() const {
    const Spread s = spreadOf({periods_.begin(), periods_.begin() + static_cast<long>(count_)});
    char line[160];
    if (s.count == 0)
        std::snprintf(line, sizeof line, "frames=0");
    else
        std::snprintf(line, sizeof line,
                      "frames=%zu median_us=%.1f p99_us=%.1f max_us=%.1f mean_us=%.2f", s.count,
                      s.medianUs, s.p99Us, s.maxUs, s.meanUs);
    return line;
}

void KeyToScreen::clear() {
    waiting_.clear();
    latencies_.clear();
}

void KeyToScreen::keyArrived(int64_t ns) {
    waiting_.push_back(ns);
}

void KeyToScreen::presented(int64_t appliedNs, int64_t doneNs) {
    size_t shown = 0;
    while (shown < waiting_.size() && waiting_[shown] <= appliedNs) {
        latencies_.push_back(doneNs - waiting_[shown]);
        ++shown;
    }
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<long>(shown));
}

std::string KeyToScreen::summary() const {
    const Spread s = spreadOf(latencies_);
    char line[120];
    std::snprintf(line, sizeof line, "keys=%zu key_median_us=%.0f key_p99_us=%.0f key_max_us=%.0f",
                  s.count, s.medianUs, s.p99Us, s.maxUs);
    return line;
}
