// SPDX-License-Identifier: GPL-3.0-or-later
// zuzu-replay submit against the real zuzu-board on 127.0.0.1 with SQLite: the
// place a believed lap took, the board's sentence for one it refused, and a
// board that is not there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "board_process.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const std::string& name) {
    std::ifstream in(name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Submit : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zuzu-submit-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the tool on `replay`: its exit code, and what it said in `said`.
    int submit(const std::vector<uint8_t>& replay, const std::string& board,
               const std::string& name, std::string& said) {
        const std::string file = dir + "/lap.rpl";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(replay.data()),
                   static_cast<std::streamsize>(replay.size()));
        // The course beside the replay, as the tool looks for it.
        fs::copy_file(gameDir() + "/oval.trk", dir + "/oval.trk",
                      fs::copy_options::overwrite_existing);
        const std::string cmd = std::string(ZUZU_BINARY_DIR) + "/tools/zuzu-replay submit " + file +
                                " --board " + board + " --name '" + name + "' >" + dir +
                                "/said.txt 2>&1";
        const int status = std::system(cmd.c_str());
        said = readText(dir + "/said.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string dir;
};

TEST_F(Submit, ThePlaceOrTheBoardsSentence) {
    BoardProcess board({"--db", "sqlite:" + dir + "/board.sqlite"}, dir + "/board.log");
    ASSERT_GT(board.port, 0) << board.log();
    const std::string url = "http://127.0.0.1:" + std::to_string(board.port);
    const int32_t best = replayBestLap(autopilotRace(1));
    char time[32];
    std::snprintf(time, sizeof time, "%d.%02d s", best / 100, best % 100);
    // Laps 2 and 3 three seconds faster by the clock than their frames allow.
    Replay fast = autopilotRace(1);
    for (size_t i = 3; i < fast.clock.size(); ++i) shiftReading(fast.clock[i], -300);
    struct Case {
        const char* what;
        std::vector<uint8_t> replay;
        std::string name;
        int code;
        std::string said;
    };
    const Case cases[] = {
        {"the autopilot's race", autopilotBytes(1), "Pilot", 0,
         std::string("place 1 on OVAL-1, ") + time},
        {"the same race again", autopilotBytes(1), "Pilot", 0,
         "place 1 on OVAL-1, " + std::string(time) + " (sent before)"},
        {"a clock that ran fast", mended(fast), "Pilot", 1, "by its clock"},
        {"a name too long", autopilotBytes(1), "abcdefghijklmnop", 1, "longer than 15"},
    };
    for (const Case& c : cases) {
        std::string said;
        EXPECT_EQ(submit(c.replay, url, c.name, said), c.code) << c.what << ": " << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
    }
    board.stop();
    std::string said;
    EXPECT_EQ(submit(autopilotBytes(1), url, "Pilot", said), 1);
    EXPECT_NE(said.find("cannot be reached"), std::string::npos) << said;
}

}  // namespace
