// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string failed(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

ChildRun runChild(const std::string& path, const std::vector<std::string>& argv,
                  std::string_view input, const ChildOptions& options) {
    ChildRun run;
    // The input goes through a socket, whose send can be told not to raise
    // SIGPIPE when the child has stopped reading: a pipe's write would end the
    // caller.
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        run.error = failed("cannot make a socket pair", errno);
        return run;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        run.error = failed("cannot make a pipe", errno);
        closeFd(in[0]);
        closeFd(in[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[1], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Whatever the caller has open (windows, sockets, its other children's
    // pipes) is none of the child's business.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    closeFd(in[1]);
    closeFd(out[1]);
    if (spawned != 0) {
        run.error = failed(("cannot start " + path).c_str(), spawned);
        closeFd(in[0]);
        closeFd(out[0]);
        return run;
    }
    run.started = true;
    ::fcntl(in[0], F_SETFL, ::fcntl(in[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    if (input.empty()) closeFd(in[0]);
    const auto deadline = Clock::now() + options.budget;
    int status = 0;
    bool reaped = false;
    for (;;) {
        if (options.stop && options.stop->load()) {
            run.stopped = true;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            break;
        }
        if (out[0] < 0) {
            // Its output is closed; it may still be running.
            const pid_t w = ::waitpid(pid, &status, WNOHANG);
            if (w == pid) {
                reaped = true;
                break;
            }
            if (w < 0 && errno != EINTR) break;
            ::usleep(5000);
            continue;
        }
        pollfd fds[2] = {{out[0], POLLIN, 0}, {in[0], POLLOUT, 0}};
        const nfds_t n = in[0] >= 0 ? 2 : 1;
        // Short waits, so that a stop asked for is seen at once.
        const int r = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 50)));
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        if (n == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t w = ::send(in[0], input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
            if (w > 0) sent += size_t(w);
            // A child that stopped reading has all it will take.
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || sent == input.size())
                closeFd(in[0]);
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            const ssize_t got = ::read(out[0], buf, sizeof buf);
            if (got > 0) {
                const size_t keep = std::min(size_t(got), options.maxOutput - run.output.size());
                run.output.append(buf, keep);
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                closeFd(out[0]);
            }
        }
    }
    closeFd(in[0]);
    closeFd(out[0]);
    if (!reaped) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (WIFEXITED(status) && !run.timedOut && !run.stopped) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

bool endWithParent(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that ended before the line above is not told of: its child is
    // someone else's by now.
    return ::getppid() == parent;
}
