// SPDX-License-Identifier: GPL-3.0-or-later
// A world board for the window tests, apart from Xlib, whose names clash with
// the game's: the real zuzu-board on 127.0.0.1, on a port the system chose.
#pragma once

#include <string>
#include <vector>

class LocalBoard {
  public:
    // Its database and log go into `dir`; it believes the courses of `courses`.
    LocalBoard(const std::string& board, const std::string& dir, const std::string& courses);
    ~LocalBoard();
    LocalBoard(const LocalBoard&) = delete;
    LocalBoard& operator=(const LocalBoard&) = delete;

    std::string url() const;
    std::string log() const;
    // The names on a course's table, best first.
    std::vector<std::string> names(int course) const;

    int port = 0;

  private:
    int pid_ = -1;
    std::string log_;
};
