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
#include <cstdio>
#include <cstdlib>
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

// Starts `path` with a socket for its standard input and a pipe for its
// standard output, both non-blocking on the caller's side.
bool spawnChild(const std::string& path, const std::vector<std::string>& argv, pid_t& pid,
                int& input, int& output, std::string& error) {
    // The input goes through a socket, whose send can be told not to raise
    // SIGPIPE when the child has stopped reading: a pipe's write would end the
    // caller.
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        error = failed("cannot make a socket pair", errno);
        return false;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = failed("cannot make a pipe", errno);
        closeFd(in[0]);
        closeFd(in[1]);
        return false;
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
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    closeFd(in[1]);
    closeFd(out[1]);
    if (spawned != 0) {
        error = failed(("cannot start " + path).c_str(), spawned);
        closeFd(in[0]);
        closeFd(out[0]);
        return false;
    }
    ::fcntl(in[0], F_SETFL, ::fcntl(in[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    input = in[0];
    output = out[0];
    return true;
}

// Whether a wait for the child is over: a stop asked for, or the time run out;
// else `left` is the time that remains.
bool waitIsOver(ChildRun& run, const ChildOptions& options, Clock::time_point deadline,
                std::chrono::milliseconds& left) {
    if (options.stop && options.stop->load()) {
        run.stopped = true;
        return true;
    }
    left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) run.timedOut = true;
    return run.timedOut;
}

void killAndReap(pid_t pid, int& status) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

ChildRun runChild(const std::string& path, const std::vector<std::string>& argv,
                  std::string_view input, const ChildOptions& options) {
    ChildRun run;
    int in = -1, out = -1;
    pid_t pid = -1;
    if (!spawnChild(path, argv, pid, in, out, run.error)) return run;
    run.started = true;
    size_t sent = 0;
    if (input.empty()) closeFd(in);
    const auto deadline = Clock::now() + options.budget;
    int status = 0;
    bool reaped = false;
    for (;;) {
        std::chrono::milliseconds left;
        if (waitIsOver(run, options, deadline, left)) break;
        if (out < 0) {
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
        pollfd fds[2] = {{out, POLLIN, 0}, {in, POLLOUT, 0}};
        const nfds_t n = in >= 0 ? 2 : 1;
        // Short waits, so that a stop asked for is seen at once.
        const int r = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 50)));
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        if (n == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t w = ::send(in, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
            if (w > 0) sent += size_t(w);
            // A child that stopped reading has all it will take.
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || sent == input.size()) closeFd(in);
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            const ssize_t got = ::read(out, buf, sizeof buf);
            if (got > 0) {
                const size_t keep = std::min(size_t(got), options.maxOutput - run.output.size());
                run.output.append(buf, keep);
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                closeFd(out);
            }
        }
    }
    closeFd(in);
    closeFd(out);
    if (!reaped) killAndReap(pid, status);
    if (WIFEXITED(status) && !run.timedOut && !run.stopped) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

LiveChild::LiveChild(std::string path, std::vector<std::string> argv)
    : path_(std::move(path)), argv_(std::move(argv)) {}

LiveChild::~LiveChild() {
    end();
}

void LiveChild::end() {
    if (pid_ <= 0) return;
    closeFd(in_);
    closeFd(out_);
    int status = 0;
    killAndReap(pid_, status);
    pid_ = -1;
}

ChildRun LiveChild::ask(std::string_view question, const ChildOptions& options) {
    // One that ended while it waited (killed, say) never saw the question:
    // asked again of a fresh one, once.
    const bool kept = pid_ > 0;
    const auto start = Clock::now();
    ChildRun run = askOnce(question, options, options.budget);
    if (kept && !run.answered && !run.timedOut && !run.stopped) {
        const auto left = options.budget - std::chrono::duration_cast<std::chrono::milliseconds>(
                                               Clock::now() - start);
        if (left.count() > 0) run = askOnce(question, options, left);
    }
    return run;
}

ChildRun LiveChild::askOnce(std::string_view question, const ChildOptions& options,
                            std::chrono::milliseconds budget) {
    ChildRun run;
    if (pid_ <= 0 && !spawnChild(path_, argv_, pid_, in_, out_, run.error)) {
        pid_ = -1;
        return run;
    }
    run.started = true;
    const std::string header = std::to_string(question.size()) + "\n";
    const size_t total = header.size() + question.size();
    size_t sent = 0;
    const auto deadline = Clock::now() + budget;
    for (;;) {
        std::chrono::milliseconds left;
        if (waitIsOver(run, options, deadline, left)) break;
        pollfd fds[2] = {{out_, POLLIN, 0}, {in_, POLLOUT, 0}};
        const nfds_t n = sent < total && in_ >= 0 ? 2 : 1;
        const int r = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 50)));
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        if (n == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const std::string_view part = sent < header.size()
                                              ? std::string_view(header).substr(sent)
                                              : question.substr(sent - header.size());
            const ssize_t w = ::send(in_, part.data(), part.size(), MSG_NOSIGNAL);
            if (w > 0) sent += size_t(w);
            // A child that stopped reading will say no more than it has.
            if (w < 0 && errno != EAGAIN && errno != EINTR) closeFd(in_);
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            const ssize_t got = ::read(out_, buf, sizeof buf);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) break;  // it has ended, or will say nothing more
            run.output.append(buf, size_t(got));
            const size_t line = run.output.find('\n');
            // A whole line, and nothing after it, is an answer; the child waits
            // for the next question.
            if (line != std::string::npos) {
                if (line + 1 == run.output.size() && sent == total) {
                    run.answered = true;
                    return run;
                }
                break;
            }
            if (run.output.size() > options.maxOutput) break;
        }
    }
    // No answer: the child is ended, and the next question starts another.
    closeFd(in_);
    closeFd(out_);
    int status = 0;
    const bool exited = !run.timedOut && !run.stopped && ::waitpid(pid_, &status, WNOHANG) == pid_;
    if (!exited) killAndReap(pid_, status);
    pid_ = -1;
    if (exited && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

int readQuestion(FILE* in, std::string& question, size_t most) {
    question.clear();
    char digits[24];
    size_t n = 0;
    for (int c; (c = std::fgetc(in)) != '\n';) {
        if (c == EOF) return n == 0 && std::feof(in) ? 0 : -1;
        if (c < '0' || c > '9' || n + 1 >= sizeof digits) return -1;
        digits[n++] = char(c);
    }
    if (n == 0) return -1;
    digits[n] = 0;
    const unsigned long long size = std::strtoull(digits, nullptr, 10);
    if (size > most) return -1;
    question.resize(size_t(size));
    return std::fread(question.data(), 1, question.size(), in) == question.size() ? 1 : -1;
}

bool endWithParent(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that ended before the line above is not told of: its child is
    // someone else's by now.
    return ::getppid() == parent;
}
