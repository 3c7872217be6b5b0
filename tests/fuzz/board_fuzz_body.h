// SPDX-License-Identifier: GPL-3.0-or-later
// What the board's fuzzer does with its bytes, as a request reaches the board:
// the bytes up to the first 0 are the query's name, the rest the replay, judged
// against the shipped courses; and the same name read as a number of a request's
// path or query. The board's tests do the same with every earlier finding.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "board/board.h"
#include "fuzz_bodies.h"

inline void fuzzBoard(const uint8_t* data, size_t size, const BoardCourses& courses) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t cut = std::min(all.find('\0'), size);
    const std::string_view name = all.substr(0, cut);
    const uint8_t* body = cut < size ? data + cut + 1 : data + size;
    const size_t bodySize = cut < size ? size - cut - 1 : 0;

    if (const std::optional<int64_t> n = boardNumber(name, 1, 100)) {
        fuzzCheck(*n >= 1 && *n <= 100);
        fuzzCheck(std::to_string(*n) == name || name.front() == '0');
    }
    std::string cp437, error;
    Replay r;
    if (!screenSubmission(name, body, bodySize, courses, cp437, r, error)) {
        fuzzCheck(!error.empty());
        return;
    }
    fuzzCheck(!cp437.empty() && cp437.size() <= kBoardNameMax);
    HeadlessPlatform quiet;
    try {
        const Verdict v = verifyReplay(body, bodySize, courses, quiet);
        fuzzCheck(v.believed ? v.course == r.track && v.hundredths > 0 : !v.error.empty());
    } catch (const RunawayGame&) {
        // Longer than a run here may take; the server gives such a race its own time.
    }
}
