// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the tones in a stream of samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Segment {
    size_t start, length;  // in samples
    double hz;
};

// The tones in a stream of samples: runs of sound, with their frequency from the
// number of whole periods in them.
inline std::vector<Segment> segments(const std::vector<int16_t>& s) {
    std::vector<Segment> out;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == 0) {
            ++i;
            continue;
        }
        size_t j = i;
        int rises = 0;
        size_t firstRise = 0, lastRise = 0;
        while (j < s.size() && s[j] != 0) {
            if (j > i && s[j] > 0 && s[j - 1] < 0) {
                if (rises == 0) firstRise = j;
                lastRise = j;
                ++rises;
            }
            ++j;
        }
        const double hz = rises >= 2 ? (rises - 1) * 48000.0 / double(lastRise - firstRise) : 0;
        out.push_back({i, j - i, hz});
        i = j;
    }
    return out;
}
