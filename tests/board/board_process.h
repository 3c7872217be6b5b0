// SPDX-License-Identifier: GPL-3.0-or-later
// The real zuzu-board binary, started for a test on 127.0.0.1 on a port the
// system chose, and its database where the test says.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "listening_port.h"
#include "openapi_check.h"

// Runs zuzu-board with `args` and waits for the line that names its port.
class BoardProcess {
  public:
    explicit BoardProcess(std::vector<std::string> args, const std::string& log) : log_(log) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        args.insert(args.begin(),
                    {ZUZU_BOARD_BINARY, "--listen", "127.0.0.1:0", "--courses", gameDir()});
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) dup2(err, 2);
            close(out[0]);
            // Its copy of the courses goes beside the log, and away with the test.
            const std::string tmp = log.substr(0, log.rfind('/'));
            setenv("TMPDIR", tmp.c_str(), 1);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        port = listeningPort(out[0]);
        close(out[0]);
    }
    ~BoardProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    // Sends `sig` and waits for the end: the exit code, or 128 + the signal.
    int stop(int sig = SIGTERM) {
        kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The process of a verification at work, or 0: each is a child process of
    // the board.
    pid_t verifier() const {
        const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
        std::error_code e;
        for (const auto& t : std::filesystem::directory_iterator(tasks, e)) {
            std::ifstream in(t.path() / "children");
            pid_t child = 0;
            if (in >> child) return child;
        }
        return 0;
    }
    bool verifying() const { return verifier() != 0; }

    // Waits, for as long as a loaded machine may take, until a verification is
    // at work; its process, or 0.
    pid_t awaitVerifier() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        pid_t v = 0;
        while (!(v = verifier()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return v;
    }

    // A client whose every answer is checked against the API's description.
    ApiClient client() const { return ApiClient(port); }

    std::string log() const {
        std::ifstream in(log_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    int port = 0;

  private:
    pid_t pid_ = -1;
    std::string log_;
};

// zuzu-board with a command that ends by itself; its exit code and standard
// output and error.
inline int boardCommand(const std::string& args, std::string& output) {
    const std::string cmd = std::string(ZUZU_BOARD_BINARY) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    output.clear();
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string asBody(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Every byte but letters and digits as %XX.
inline std::string urlEncoded(const std::string& s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c)) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}
