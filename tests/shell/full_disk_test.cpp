// SPDX-License-Identifier: GPL-3.0-or-later
// A full disk under each file the game writes: the old file stays whole, nothing
// is left beside it, and one line on standard error names the file and the reason.
#include "full_disk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/screenshot.h"
#include "race/race_test_support.h"
#include "records/records.h"
#include "replay/replay.h"
#include "shell/play_folder.h"

namespace fs = std::filesystem;

namespace {

class FullDisk : public RaceTest {};

struct DiskCase {
    const char* name;
    std::function<void()> prepare;  // in the folder, before it fills up
    std::function<void()> write;    // the game's own write
    std::string file;               // the start of the path the line names, in the folder
    std::function<bool()> intact;   // what was there before is as it was
};

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool noTemporaryLeft(const fs::path& dir) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().filename().string().starts_with(".zuzu-tmp-")) return false;
    return true;
}

TEST_F(FullDisk, EveryWriteThatFailsIsToldAndLeavesTheOldFile) {
    const fs::path disk = fs::absolute("disk");
    const fs::path installed = fs::path(ZUZU_BINARY_DIR) / "game";
    std::string freshBytes;
    const std::vector<DiskCase> cases = {
        {"ScoreFile",
         [&] {
             fillFreshScoreTable();
             writeScoreFile("oval.scr");
             freshBytes = contents("oval.scr");
         },
         [&] {
             raceState.lapTimes[0] = LapTime{0, 0, 10, 0};
             headless.typeText("X\r");
             recordBestLap();
         },
         "oval.scr", [&] { return contents("oval.scr") == freshBytes; }},
        {"Replay", [] { std::ofstream("oval.rpl") << "the record's race"; },
         [] {
             Replay r;
             r.track = 1;
             r.stem = "oval";
             r.points.assign(500, ReplayPoint{320, 240});
             r.frames = 500;
             keepReplay("oval.rpl", r);
         },
         "oval.rpl", [] { return contents("oval.rpl") == "the record's race"; }},
        {"Screenshot",
         [&] {
             fs::create_directory("zuzu");
             setenv("XDG_PICTURES_DIR", disk.c_str(), 1);
         },
         [] { saveScreenshot(&screen.pixels[0][0], 0); }, "zuzu/zuzu-",
         [] { return fs::is_empty("zuzu"); }},
        {"FirstStart", [] { fs::create_directory("here"); },
         [&] {
             preparePlayFolder((disk / "here").string(), installed.string(),
                               (disk / "data").string(), stderr);
         },
         "data",
         [&] {
             if (!fs::exists("data")) return true;
             for (const auto& e : fs::directory_iterator("data"))
                 if (contents(e.path()) != contents(installed / e.path().filename())) return false;
             return true;
         }},
    };
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(disk);
        fs::create_directory(disk);
        const int result = onAFullDisk(disk.string(), c.prepare, [&](int error) {
            CaughtStderr caught;
            c.write();
            const std::string said = caught.text();
            const std::string named = "zuzu: cannot write " + (disk / c.file).string();
            const std::string why = std::string(": ") + std::strerror(error);
            int bad = 0;
            if (said.find(named) != 0 || said.find(why) == std::string::npos ||
                said.find('\n') != said.size() - 1)
                bad |= 1;
            if (!c.intact()) bad |= 2;
            if (!noTemporaryLeft(disk)) bad |= 4;
            if (bad) std::fprintf(stderr, "said: %s (%d)\n", said.c_str(), bad);
            return bad;
        });
        EXPECT_EQ(result, 0) << "1: not told as it should be, 2: the old file spoilt, 4: left over";
    }
}

}  // namespace
