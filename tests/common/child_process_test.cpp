// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

ChildRun sh(const std::string& script, std::string_view input = {}, ChildOptions options = {}) {
    return runChild("/bin/sh", {"sh", "-c", script}, input, options);
}

struct Case {
    const char* name;
    const char* script;
    size_t inputBytes;  // of a repeating pattern
    int exitCode;
    const char* output;  // nullptr: the input itself
};

class ChildCase : public ::testing::TestWithParam<Case> {};

// The pipes both ways at once: a child that echoes more than a pipe holds
// before its input ends would stall a caller that wrote everything first.
TEST_P(ChildCase, EndsAsItsScriptSays) {
    const Case& c = GetParam();
    std::string input(c.inputBytes, '\0');
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 26);
    ChildOptions options;
    options.maxOutput = 4 << 20;
    const ChildRun run = sh(c.script, input, options);
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.output, c.output ? std::string(c.output) : input);
}

const Case kCases[] = {
    {"EchoesAMegabyte", "cat", 1 << 20, 0, nullptr},
    {"ExitCode", "echo out; exit 3", 0, 3, "out\n"},
    // It takes none of its input: the caller is not ended by SIGPIPE.
    {"ReadsNothingOfALargeInput", "printf done", 1 << 20, 0, "done"},
    {"OutputAfterItsInputEnded", "wc -c", 70000, 0, "70000\n"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, ChildCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChildProcess, ARunPastItsBudgetIsKilledAtOnce) {
    ChildOptions options;
    options.budget = 300ms;
    const auto start = std::chrono::steady_clock::now();
    // The sleep keeps the output open: only the kill ends it.
    const ChildRun run = sh("sleep 30", {}, options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_EQ(run.signal, SIGKILL);
}

TEST(ChildProcess, AChildThatClosedItsOutputIsStillTimedAndKilled) {
    ChildOptions options;
    options.budget = 300ms;
    const ChildRun run = sh("exec >&-; sleep 30", {}, options);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.signal, SIGKILL);
}

TEST(ChildProcess, AStopFromAnotherThreadEndsIt) {
    std::atomic<bool> stop{false};
    ChildOptions options;
    options.stop = &stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const ChildRun run = sh("sleep 30", {}, options);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(run.stopped);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, -1);
}

TEST(ChildProcess, OutputBeyondItsBoundIsDropped) {
    ChildOptions options;
    options.maxOutput = 10;
    const ChildRun run = sh("head -c 100000 /dev/zero | tr '\\0' x", {}, options);
    EXPECT_EQ(run.exitCode, 0) << "read to its end, not left blocked on a full pipe";
    EXPECT_EQ(run.output, std::string(10, 'x'));
}

TEST(ChildProcess, AProgramThatIsNotThereIsNotStarted) {
    const ChildRun run = runChild("/nonexistent/zuzu", {"zuzu"}, "input");
    EXPECT_FALSE(run.started);
    EXPECT_NE(run.error.find("/nonexistent/zuzu"), std::string::npos) << run.error;
}

// The child gets its own clean start: none of the caller's files (a window's
// socket, a board's connection), none of its blocked signals.
TEST(ChildProcess, NoFileOfTheCallersAndNoBlockedSignalReachTheChild) {
    const int fd = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC
    ASSERT_GE(fd, 0);
    ASSERT_GE(::dup2(fd, 57), 0);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    const ChildRun files = sh("[ -e /proc/$$/fd/57 ] && echo open || echo closed");
    // No shell between: one may set its own mask.
    const ChildRun mask = runChild("/bin/grep", {"grep", "SigBlk", "/proc/self/status"}, {});
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(57);
    ::close(fd);
    EXPECT_EQ(files.output, "closed\n");
    EXPECT_EQ(mask.output, "SigBlk:\t0000000000000000\n");
}

}  // namespace
