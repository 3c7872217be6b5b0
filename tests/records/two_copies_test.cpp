// SPDX-License-Identifier: GPL-3.0-or-later
// Two copies of the whole game, as two processes, placing a lap on one course in
// one folder at the same moment, again and again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "records/records.h"

namespace fs = std::filesystem;

namespace {

struct Copy {
    std::string name;
    pid_t pid = -1;
    FILE* out = nullptr;
};

void start(Copy& c, const fs::path& dir) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    c.pid = fork();
    if (c.pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        if (chdir(dir.c_str()) != 0) _exit(127);
        execl(ZUZU_PLACING_COPY, "zuzu-placing-copy", c.name.c_str(), "2", nullptr);
        _exit(127);
    }
    close(pipeFds[1]);
    c.out = fdopen(pipeFds[0], "r");
}

// What the copy said of its place, once it has ended; 0 when it failed.
int finish(Copy& c) {
    int place = 0;
    if (std::fscanf(c.out, "place %d", &place) != 1) place = 0;
    std::fclose(c.out);
    int status = 0;
    waitpid(c.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << c.name << " ended with status " << status;
    return place;
}

TEST(TwoCopies, EveryLapToldItsPlaceIsInTheFileAtThatPlace) {
    char tmpl[] = "/tmp/zuzu-copies-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        for (const auto& e : fs::directory_iterator(fs::path(ZUZU_BINARY_DIR) / "game"))
            fs::copy_file(e.path(), dir / e.path().filename());
        Copy copies[2] = {{"A" + std::to_string(round)}, {"B" + std::to_string(round)}};
        for (Copy& c : copies) start(c, dir);
        int places[2];
        for (int i = 0; i < 2; ++i) places[i] = finish(copies[i]);

        std::memset(&scoreTable, 0, sizeof scoreTable);
        const fs::path here = fs::current_path();
        fs::current_path(dir);
        readScoreFile("oval.scr");
        fs::current_path(here);
        for (int i = 0; i < 2; ++i) {
            ASSERT_GE(places[i], 1) << copies[i].name << " was told no place, round " << round;
            ASSERT_LE(places[i], kScoreRows);
            EXPECT_EQ(scoreTable.rows[places[i] - 1].name.view(), copies[i].name)
                << "round " << round << ": the lap told place " << places[i] << " is not there";
        }
        EXPECT_NE(places[0], places[1]);
        EXPECT_EQ(scoreTable.rows[0].time, scoreTable.rows[1].time) << "the same race twice";
        for (int k = 2; k < kScoreRows; ++k) EXPECT_EQ(scoreTable.rows[k].time, 30000);
        int leftovers = 0;
        for (const auto& e : fs::directory_iterator(dir))
            leftovers += e.path().filename().string().starts_with(".zuzu-tmp-");
        EXPECT_EQ(leftovers, 0);
    }
    fs::remove_all(dir);
}

}  // namespace
