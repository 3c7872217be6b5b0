// SPDX-License-Identifier: GPL-3.0-or-later
// A folder on a full disk, for the writes that must fail whole and say so. As
// root (here and in CI), a small tmpfs mounted over the folder in a mount
// namespace of a child's own, then filled up: writes fail with "No space left on
// device". Where no such mount can be had (an ordinary user), the child's files
// may grow no longer than a few bytes (RLIMIT_FSIZE), so the same writes fail at
// the same steps, as "File too large".
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

// Runs `body` in a child with the folder `disk` full, after `prepare` has put
// there what was on the disk before it filled up. `body` gets the reason its
// writes fail with; its result (0..124) comes back, -1 when the child died.
inline int onAFullDisk(const std::string& disk, const std::function<void()>& prepare,
                       const std::function<int(int error)>& body) {
    const pid_t child = fork();
    if (child == 0) {
        const bool tmpfs = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                           mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k,mode=0755") == 0;
        if (chdir(disk.c_str()) != 0) _exit(120);
        prepare();
        if (tmpfs) {
            const int fd = open("filler", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            static char block[4096];
            while (write(fd, block, sizeof block) > 0) {
            }
            close(fd);
        } else {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit tiny{16, 16};
            if (setrlimit(RLIMIT_FSIZE, &tiny) != 0) _exit(121);
        }
        _exit(body(tmpfs ? ENOSPC : EFBIG));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Standard error of the code in between, caught in a pipe (which no limit on
// file sizes cuts short); up to a pipe's buffer of it.
class CaughtStderr {
  public:
    CaughtStderr() {
        std::fflush(stderr);
        saved_ = dup(2);
        if (pipe(pipe_) != 0) return;
        dup2(pipe_[1], 2);
        close(pipe_[1]);
    }
    // What was written, once; standard error is itself again.
    std::string text() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
        std::string out;
        if (pipe_[0] >= 0) {
            char buf[4096];
            ssize_t n;
            while ((n = read(pipe_[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
            close(pipe_[0]);
            pipe_[0] = -1;
            text_ = out;
        }
        return text_;
    }
    ~CaughtStderr() { text(); }

  private:
    int saved_ = -1;
    int pipe_[2] = {-1, -1};
    std::string text_;
};
