// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the tones in a stream of samples.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

struct Segment {
    size_t start, length;  // in samples
    double hz;
};

// The tones in a stream of samples: runs of sound between silences of at least
// a few exact zeros, with their frequency from the number of whole periods in
// them. A band-limited edge rings a little on either side and may pass through
// zero on its way, so a rise counts only from below half the tone's height
// under zero to above half of it over, and lies where it passed zero.
inline std::vector<Segment> segments(const std::vector<int16_t>& s) {
    constexpr size_t kQuiet = 8;
    std::vector<Segment> out;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == 0) {
            ++i;
            continue;
        }
        size_t end = i, zeros = 0;
        int peak = 0;
        for (size_t j = i; j < s.size() && zeros < kQuiet; ++j) {
            zeros = s[j] == 0 ? zeros + 1 : 0;
            if (s[j] != 0) end = j + 1;
            peak = std::max(peak, std::abs(int(s[j])));
        }
        int rises = 0;
        size_t firstRise = 0, lastRise = 0, crossed = 0;
        bool low = false;
        for (size_t j = i; j < end; ++j) {
            if (s[j] < -peak / 2) {
                low = true;
                crossed = 0;
            } else if (low && s[j] > 0 && crossed == 0) {
                crossed = j;
            }
            // A rise is one that goes on up: not the ringing after the last edge.
            if (crossed && s[j] > peak / 2) {
                if (rises == 0) firstRise = crossed;
                lastRise = crossed;
                ++rises;
                low = false;
                crossed = 0;
            }
        }
        const double hz = rises >= 2 ? (rises - 1) * 48000.0 / double(lastRise - firstRise) : 0;
        out.push_back({i, end - i, hz});
        i = end;
    }
    return out;
}
