// SPDX-License-Identifier: GPL-3.0-or-later
// A lap placed in a real window with `board = URL` stands on the board after
// the game, and the race run while it is sent keeps the pace of the same race
// run with no board at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "game_files.h"
#include "real_game.h"
#include "world_fixture.h"

#ifdef ZUZU_BOARD_BINARY

namespace {

constexpr uint32_t kRed = 0xAA0000;

// The open course of the race test: B drives the car from the start into the
// checkpoint strip, and the three laps end in three frames.
std::vector<uint8_t> openCourse() {
    return boxesCourse({200, 0, 1000, 480, 617, 0, 630, 479});
}

struct Race {
    double medianUs = 0, meanUs = 0, p99Us = 0;
    std::string line;
};

Race parse(const std::string& line) {
    Race r;
    r.line = line;
    std::istringstream in(line);
    std::string field;
    while (in >> field) {
        const size_t eq = field.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = field.substr(0, eq);
        const double v = std::atof(field.c_str() + eq + 1);
        if (name == "median_us") r.medianUs = v;
        if (name == "mean_us") r.meanUs = v;
        if (name == "p99_us") r.p99Us = v;
    }
    return r;
}

// Two races on the open course: the first stands two seconds, then places a
// lap under "Ville"; the second, begun at once, stands two seconds and is
// given up. The probe's line of each race, and the game's standard error.
void playTwoRaces(const std::string& board, std::vector<Race>& races, std::string& said,
                  std::filesystem::path& played) {
    RealGame g;
    ASSERT_TRUE(g.ready());
    copyShippedFiles(g.dir);
    putFile(g.dir / "oval.trk", openCourse());
    std::filesystem::create_directories(g.outDir() / "config/zuzu");
    std::ofstream(g.outDir() / "config/zuzu/zuzu.conf")
        << (board.empty() ? "" : "board = " + board + "\n");
    const std::string stats = (g.outDir() / "frames.txt").string();
    g.start({}, {"ZUZU_FRAME_STATS=" + stats});
    ASSERT_TRUE(g.toFirstRace());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    g.keyDown("b");
    const bool lapped = g.waitForPixels(260, 465, 64, 8, kRed, 10, 5);
    g.keyUp("b");
    ASSERT_TRUE(lapped) << "B never took the car to the checkpoint";
    ASSERT_TRUE(g.waitForNamePrompt());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g.keys("V i l l e Return");
    ASSERT_TRUE(g.waitForResults());
    g.keys("c");
    ASSERT_TRUE(g.waitForRace()) << "\"c\" races again";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(g.giveUpRace());
    g.keys("q");
    ASSERT_TRUE(g.waitForMenu());
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0) << g.output("stderr.txt");
    said = g.output("stderr.txt");
    std::ifstream in(stats);
    for (std::string line; std::getline(in, line);) races.push_back(parse(line));
    played = g.dir;
    if (std::filesystem::exists(g.dir / "outbox"))
        for (const auto& e : std::filesystem::directory_iterator(g.dir / "outbox"))
            ADD_FAILURE() << "left in the outbox: " << e.path();
}

TEST(RealWindow, ALapPlacedWithABoardSetStandsOnItAndTheFramesKeepTheirPace) {
    char tmpl[] = "/tmp/zuzu-world-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    // The board believes the courses the game plays: the open one among them.
    const std::filesystem::path courses = dir / "courses";
    std::filesystem::create_directories(courses);
    copyShippedFiles(courses);
    putFile(courses / "oval.trk", openCourse());
    LocalBoard board(ZUZU_BOARD_BINARY, dir.string(), courses.string());
    ASSERT_GT(board.port, 0) << board.log();

    std::vector<Race> with, without;
    std::string saidWith, saidWithout;
    std::filesystem::path playedWith, playedWithout;
    playTwoRaces(board.url(), with, saidWith, playedWith);
    playTwoRaces("", without, saidWithout, playedWithout);
    EXPECT_EQ(saidWith, "");
    EXPECT_EQ(saidWithout, "");
    EXPECT_EQ(board.names(1), std::vector<std::string>{"Ville"}) << board.log();

    ASSERT_EQ(with.size(), 2u);
    ASSERT_EQ(without.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        std::printf("race %zu with a board:    %s\nrace %zu without a board: %s\n", i + 1,
                    with[i].line.c_str(), i + 1, without[i].line.c_str());
        // The same measure both ways: a frame is its 3 ms pause and the game's
        // work, and a lap in flight adds nothing to either. Generous, for a
        // busy machine: half as long again, and a millisecond.
        EXPECT_LT(with[i].medianUs, without[i].medianUs * 1.5 + 1000) << "race " << i + 1;
        EXPECT_LT(with[i].meanUs, without[i].meanUs * 1.5 + 1000) << "race " << i + 1;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

#endif
