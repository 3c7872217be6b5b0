#include "platform/frame_stats.h"

#include <algorithm>
#include <cstdio>

FrameStats::FrameStats() {
    periods_.reserve(1 << 21);
}

void FrameStats::raceStarted() {
    periods_.clear();
    lastFrameNs_ = -1;
}

void FrameStats::pauseStarted(int ms, int64_t nowNs) {
    if (ms != 3) {
        lastFrameNs_ = -1;
        return;
    }
    if (lastFrameNs_ >= 0 && periods_.size() < periods_.capacity())
        periods_.push_back(nowNs - lastFrameNs_);
    lastFrameNs_ = nowNs;
}

std::string FrameStats::raceEnded() {
    std::vector<int64_t> p = periods_;
    char line[160];
    if (p.empty()) {
        std::snprintf(line, sizeof line, "frames=0");
        return line;
    }
    std::sort(p.begin(), p.end());
    double sum = 0;
    for (int64_t v : p) sum += static_cast<double>(v);
    const auto us = [](int64_t ns) { return static_cast<double>(ns) / 1000.0; };
    std::snprintf(line, sizeof line,
                  "frames=%zu median_us=%.1f p99_us=%.1f max_us=%.1f mean_us=%.2f", p.size(),
                  us(p[p.size() / 2]), us(p[std::min(p.size() - 1, p.size() * 99 / 100)]),
                  us(p.back()), sum / static_cast<double>(p.size()) / 1000.0);
    return line;
}
