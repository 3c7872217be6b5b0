// SPDX-License-Identifier: GPL-3.0-or-later
#include "world_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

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
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        char buf[256];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, size_t(n));
    }
    close(out[0]);
    const size_t colon = line.rfind(':');
    if (line.find("http://") != std::string::npos && colon != std::string::npos)
        port = std::atoi(line.c_str() + colon + 1);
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
