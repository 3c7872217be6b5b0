// SPDX-License-Identifier: GPL-3.0-or-later
#include "world_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "board/listening_port.h"
#include "world/world.h"

LocalBoard::LocalBoard(const std::string& board, const std::string& dir, const std::string& courses)
    : log_(dir + "/board.log") {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        const int err = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (err >= 0) dup2(err, 2);
        close(out[0]);
        setenv("TMPDIR", dir.c_str(), 1);
        const std::string db = "sqlite:" + dir + "/board.sqlite";
        execl(board.c_str(), board.c_str(), "--listen", "127.0.0.1:0", "--courses", courses.c_str(),
              "--db", db.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    port = listeningPort(out[0]);
    close(out[0]);
}

LocalBoard::~LocalBoard() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

std::string LocalBoard::url() const {
    return "http://127.0.0.1:" + std::to_string(port);
}

std::string LocalBoard::log() const {
    std::ifstream in(log_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> LocalBoard::names(int course) const {
    const nlohmann::json j =
        boardJson(boardGet(url(), "/api/v1/courses/" + std::to_string(course) + "/laps"));
    std::vector<std::string> out;
    if (j.is_array())
        for (const auto& lap : j) out.push_back(lap.value("name", ""));
    return out;
}
