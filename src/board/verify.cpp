// SPDX-License-Identifier: GPL-3.0-or-later
// What the board believes of a replay, and why not.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "board/board.h"
#include "race/race.h"
#include "track/track.h"

namespace {

int32_t total(const int16_t t[4]) {
    return int32_t(t[0]) * 360000 + int32_t(t[1]) * 6000 + int32_t(t[2]) * 100 + int32_t(t[3]);
}

std::string seconds(int32_t hundredths) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%02d s", hundredths / 100, hundredths % 100);
    return buf;
}

std::string milliseconds(int32_t ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%03d s", ms / 1000, ms % 1000);
    return buf;
}

}  // namespace

BoardCourses::~BoardCourses() {
    if (dir.empty()) return;
    for (int t = 1; t <= kTrackCount; ++t) unlink((dir + "/" + trackFileName(t)).c_str());
    rmdir(dir.c_str());
}

bool loadBoardCourses(const std::string& dir, BoardCourses& courses, std::string& error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string copy = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/zuzu-board-XXXXXX";
    if (!mkdtemp(copy.data())) {
        error = "cannot make a folder in " + copy.substr(0, copy.rfind('/')) + ": " +
                std::strerror(errno);
        return false;
    }
    courses.dir = copy;
    for (int t = 1; t <= kTrackCount; ++t) {
        const std::string path = dir + "/" + trackFileName(t);
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        if (!in.good() && !in.eof()) in.setstate(std::ios::failbit);
        if (!in || bytes.empty()) {
            error = "cannot read " + path;
            return false;
        }
        courses.course[t] = {crc32(bytes.data(), bytes.size()), uint32_t(bytes.size())};
        std::ofstream out(copy + "/" + trackFileName(t), std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out.flush()) {
            error = "cannot copy " + path + " into " + copy;
            return false;
        }
    }
    return true;
}

int32_t lapFloorMs(int lap, uint32_t frames) {
    return static_cast<int32_t>(frames) * kFramePause + (lap > 1 ? 50 : 0);
}

bool clockAgrees(int32_t hundredths, int32_t floorMs) {
    return int64_t(hundredths) * 10 + 10 > floorMs;
}

bool screenReplay(const uint8_t* data, size_t size, const BoardCourses& courses, Replay& r,
                  std::string& error) {
    if (!decodeReplay(data, size, r, error)) return false;
    if (!replayNamesItsTrack(r, error)) return false;
    const BoardCourse& c = courses.course[r.track];
    if (r.trackChecksum != c.crc || r.trackSize != c.size) {
        error = "the replay was driven on another " + trackFileName(r.track) +
                " than this board's course " + std::to_string(r.track);
        return false;
    }
    if (replayBestLap(r) <= 0) {
        error = "the replay holds no finished lap";
        return false;
    }
    return true;
}

bool screenSubmission(std::string_view name, const uint8_t* data, size_t size,
                      const BoardCourses& courses, std::string& cp437, Replay& r,
                      std::string& error) {
    return boardName(name, cp437, error) && screenReplay(data, size, courses, r, error);
}

std::optional<int64_t> boardNumber(std::string_view s, int64_t low, int64_t high) {
    if (s.empty() || s.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high) return std::nullopt;
    return v;
}

Verdict verifyReplay(const uint8_t* data, size_t size, const BoardCourses& courses,
                     Platform& quiet) {
    Verdict v;
    Replay r;
    if (!screenReplay(data, size, courses, r, v.error)) return v;
    // The frame each lap ended in. A lap's end is seen at the next frame's pause,
    // which comes before that frame's lap test.
    uint32_t lapEnd[4] = {};
    int seen = 1;
    ReplayRunOptions options;
    options.onFrame = [&](uint32_t frame) {
        for (; seen < raceState.lap; ++seen) lapEnd[seen] = frame - 1;
    };
    const std::vector<std::string> d = runReplay(r, courses.dir, quiet, options);
    if (!d.empty()) {
        v.error = "the race does not come out as recorded: " + d.front();
        return v;
    }
    for (; seen < raceState.lap; ++seen) lapEnd[seen] = r.frames;
    // The third lap ends the race in the frame it is driven.
    if (total(r.lapTimes[2]) != 0) lapEnd[3] = r.frames;
    for (int lap = 1; lap <= 3; ++lap) {
        const int32_t t = total(r.lapTimes[lap - 1]);
        if (t <= 0) continue;  // not driven, or not a lap the game would count
        if (lapEnd[lap] == 0 || lapEnd[lap] < lapEnd[lap - 1]) {
            v.error = "lap " + std::to_string(lap) + " has a time but was not driven";
            return v;
        }
        const uint32_t frames = lapEnd[lap] - lapEnd[lap - 1];
        const int32_t floor = lapFloorMs(lap, frames);
        if (!clockAgrees(t, floor)) {
            v.error = "lap " + std::to_string(lap) + " took " + seconds(t) +
                      " by its clock, but its " + std::to_string(frames) +
                      " frames take at least " + milliseconds(floor);
            return v;
        }
    }
    v.believed = true;
    v.course = r.track;
    v.hundredths = replayBestLap(r);
    v.topSpeed = r.topSpeed;
    return v;
}
