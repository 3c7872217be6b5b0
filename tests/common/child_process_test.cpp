// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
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

// Reads question after question as readQuestion frames them and answers each
// with its length; its own process id goes with the answer, so that a test
// sees which process answered.
constexpr const char* kAnswerer =
    "while read n; do dd bs=1 count=$n status=none > /dev/null; echo \"$$ $n\"; done";

LiveChild answerer(const std::string& script = kAnswerer) {
    return LiveChild("/bin/sh", {"sh", "-c", script});
}

TEST(LiveChild, AnswersQuestionAfterQuestionInOneProcess) {
    LiveChild child = answerer();
    EXPECT_EQ(child.pid(), -1) << "started at the first question";
    const ChildRun first = child.ask("abc");
    ASSERT_TRUE(first.started) << first.error;
    EXPECT_TRUE(first.answered);
    const pid_t pid = child.pid();
    EXPECT_EQ(first.output, std::to_string(pid) + " 3\n");
    // Larger than a pipe holds, and empty.
    for (const std::string& q : {std::string(200000, 'q'), std::string()}) {
        const ChildRun run = child.ask(q);
        EXPECT_TRUE(run.answered);
        EXPECT_EQ(run.output, std::to_string(pid) + " " + std::to_string(q.size()) + "\n");
    }
    EXPECT_EQ(child.pid(), pid);
    // Ended while it waited: the question goes to a fresh one at once.
    ::kill(pid, SIGKILL);
    const ChildRun again = child.ask("abcd");
    EXPECT_TRUE(again.answered);
    EXPECT_NE(child.pid(), pid);
    EXPECT_EQ(again.output, std::to_string(child.pid()) + " 4\n");
}

struct Unanswered {
    const char* name;
    const char* script;  // what the program does with its first question
    bool timedOut;
};

class NoAnswer : public ::testing::TestWithParam<Unanswered> {};

// However an answer fails to come, the program is ended at once and the next
// question is asked of a fresh one, which answers it.
TEST_P(NoAnswer, EndsTheProgramAndTheNextQuestionStartsAnother) {
    const Unanswered& c = GetParam();
    // The first process misbehaves; the ones after it answer.
    char tmpl[] = "/tmp/zuzu-live-child-XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::string mark = tmpl;
    const std::string script = "if [ -s " + mark + " ]; then " + kAnswerer + "; else echo x > " +
                               mark + "; read n; " + c.script + "; fi";
    LiveChild child = answerer(script);
    ChildOptions options;
    options.budget = 500ms;
    const auto start = std::chrono::steady_clock::now();
    const ChildRun bad = child.ask("question", options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(bad.started);
    EXPECT_FALSE(bad.answered);
    EXPECT_EQ(bad.timedOut, c.timedOut);
    EXPECT_EQ(child.pid(), -1);
    const ChildRun good = child.ask("question", options);
    ::unlink(mark.c_str());
    EXPECT_TRUE(good.answered);
    EXPECT_EQ(good.output, std::to_string(child.pid()) + " 8\n");
}

const Unanswered kUnanswered[] = {
    {"Exits", "exit 0", false},
    {"Crashes", "kill -SEGV $$", false},
    {"RunsOn", "exec sleep 30", true},
    {"ClosesItsOutputAndRunsOn", "exec >&-; exec sleep 30", false},
    {"SaysTwoLines", "printf 'one\\ntwo\\n'; exec sleep 30", false},
    {"SaysTooMuch", "head -c 100000 /dev/zero | tr '\\0' x; exec sleep 30", false},
};

INSTANTIATE_TEST_SUITE_P(Programs, NoAnswer, ::testing::ValuesIn(kUnanswered),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LiveChild, EndsItsProgramWithItself) {
    pid_t pid = -1;
    {
        LiveChild child = answerer();
        EXPECT_TRUE(child.ask("x").answered);
        pid = child.pid();
        ASSERT_GT(pid, 0);
    }
    EXPECT_EQ(::kill(pid, 0), -1) << "reaped, not left running or a zombie";
}

TEST(LiveChild, AProgramThatIsNotThereIsNotStarted) {
    LiveChild child("/nonexistent/zuzu", {"zuzu"});
    const ChildRun run = child.ask("x");
    EXPECT_FALSE(run.started);
    EXPECT_NE(run.error.find("/nonexistent/zuzu"), std::string::npos) << run.error;
}

struct Framed {
    const char* input;
    int result;
    const char* question;
};

TEST(LiveChild, QuestionsAreReadOnlyWhole) {
    const Framed cases[] = {
        {"3\nabc", 1, "abc"},
        {"0\n", 1, ""},
        {"", 0, ""},
        {"3\nab", -1, ""},
        {"3", -1, ""},
        {"\nabc", -1, ""},
        {"-3\nabc", -1, ""},
        {"x\n", -1, ""},
        {"11\nabcdefghijk", -1, ""},  // over the most asked for
        {"99999999999999999999999\n", -1, ""},
    };
    for (const Framed& c : cases) {
        FILE* in = fmemopen(const_cast<char*>(c.input), std::strlen(c.input), "r");
        if (!*c.input) in = fopen("/dev/null", "r");
        ASSERT_NE(in, nullptr);
        std::string q;
        const int got = readQuestion(in, q, 10);
        EXPECT_EQ(got, c.result) << c.input;
        if (got == 1) {
            EXPECT_EQ(q, c.question) << c.input;
        }
        std::fclose(in);
    }
}

}  // namespace
