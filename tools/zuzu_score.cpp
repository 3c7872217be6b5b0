// SPDX-License-Identifier: GPL-3.0-or-later
// zuzu-score: fresh score files for the shipped game, and a look into one.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "pc/cp437.h"
#include "records/records.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "fresh") == 0) {
        std::memset(&scoreTable, 0, sizeof scoreTable);
        fillFreshScoreTable();
        if (!writeScoreFile(argv[2])) {
            std::cerr << argv[2] << ": cannot write the file\n";
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "show") == 0) {
        std::memset(&scoreTable, 0, sizeof scoreTable);
        readScoreFile(argv[2]);
        for (int k = 0; k < kScoreRows; ++k) {
            const ScoreEntry& e = scoreTable.rows[k];
            std::printf("%2d  %-15s  %7.2f s  %3d km/h\n", k + 1,
                        cp437ToUtf8(e.name.view()).c_str(), e.time / 100.0, e.topSpeed);
        }
        return 0;
    }
    std::cerr << "usage: zuzu-score fresh OUT.scr\n       zuzu-score show IN.scr\n";
    return 2;
}
