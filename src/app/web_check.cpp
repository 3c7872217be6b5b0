// SPDX-License-Identifier: GPL-3.0-or-later
// The page's check of a replay it did not record (a board's world record), in a
// module of its own that the page runs in a worker: running a race again takes
// the game's global state, which the page's own game is using meanwhile. The
// check is zuzu-replay check's: the file is whole, its course is the page's by
// checksum and size, and the race run again gives every key's frame, car point,
// clock reading, lap time and the last screen.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "replay/replay.h"
#include "track/track.h"

namespace {

// The course the page gave is written here, beside nothing else.
constexpr char kCheckDir[] = "/check";

std::string verdict;
std::vector<uint8_t> input;

std::string check(const std::vector<uint8_t>& file, size_t replaySize) {
    Replay r;
    std::string error;
    if (!decodeReplay(file.data(), replaySize, r, error)) return error;
    if (!replayNamesItsTrack(r, error)) return error;
    // The course follows the replay in the buffer.
    std::ofstream out(std::string(kCheckDir) + "/" + trackFileName(r.track), std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data() + replaySize),
              static_cast<std::streamsize>(file.size() - replaySize));
    if (!out.flush()) return "the course cannot be written for the check";
    out.close();
    const std::string dir = findReplayTrack(r, std::string(kCheckDir) + "/record.rpl", error);
    if (dir.empty()) return error;
    HeadlessPlatform headless;
    // A record may be a race of any length; its end is the only bound.
    headless.limits = HeadlessPlatform::kAnyRace;
    const std::vector<std::string> d = runReplay(r, dir, headless);
    if (d.empty()) return "";
    std::string all;
    for (const std::string& s : d) all += (all.empty() ? "" : "; ") + s;
    return all;
}

}  // namespace

// The page's side: room for a replay file followed by its course's file, then the
// check of the first `replaySize` bytes against the rest. Empty when the race
// comes out the same; else what differed, in one sentence.
extern "C" __attribute__((used, visibility("default"))) uint8_t* zuzu_check_buffer(int size) {
    input.assign(static_cast<size_t>(size > 0 ? size : 0), 0);
    return input.data();
}

extern "C" __attribute__((used, visibility("default"))) const char* zuzu_check(int replaySize) {
    verdict = replaySize > 0 && size_t(replaySize) <= input.size()
                  ? check(input, size_t(replaySize))
                  : "no replay to check";
    return verdict.c_str();
}

int main() {
    std::error_code e;
    std::filesystem::create_directories(kCheckDir, e);
    return 0;
}
