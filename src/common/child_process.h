// SPDX-License-Identifier: GPL-3.0-or-later
// A program run to its end in a freshly executed process of its own: given its
// standard input, heard on its standard output, and killed when its time runs
// out. What must not share the caller's global state (a race run again) runs so;
// a fork of a process with threads could hang on a lock another thread held.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct ChildOptions {
    std::chrono::milliseconds budget{20000};
    // Kept of the standard output; the rest is read and dropped.
    size_t maxOutput = 1 << 16;
    // Set from another thread to end the child at once (the caller is leaving).
    const std::atomic<bool>* stop = nullptr;
};

struct ChildRun {
    bool started = false;  // false: `error` says why not
    bool timedOut = false;
    bool stopped = false;   // ended through `stop`
    bool answered = false;  // LiveChild: a whole answer came, and the child waits on
    int exitCode = -1;      // -1 when it ended on a signal
    int signal = 0;
    std::string output;
    std::string error;
};

// Executes `path` with `argv` (argv[0] included) and the caller's environment,
// no file of the caller's open but a pipe for each of its standard input and
// output (standard error is shared), every signal at its default and none
// blocked. Returns once the child has ended and been reaped.
ChildRun runChild(const std::string& path, const std::vector<std::string>& argv,
                  std::string_view input, const ChildOptions& options = {});

// A program kept running for question after question, as runChild runs one:
// each question goes to its standard input as its length in decimal, a newline
// and its bytes (readQuestion), and its answer is the one line it writes back.
// Started at the first question. When no answer comes (the program ended, ran
// past the budget, was stopped, or said anything but one line), it is killed,
// and the next question starts it again; one that ended while it waited is
// started again for the question at once. For one thread, which it may be told
// to end with (endWithParent).
class LiveChild {
  public:
    LiveChild(std::string path, std::vector<std::string> argv);
    ~LiveChild();
    LiveChild(const LiveChild&) = delete;
    LiveChild& operator=(const LiveChild&) = delete;

    // `output` is the answer with its newline when one came (`answered`);
    // otherwise what the program said, and how it ended.
    ChildRun ask(std::string_view question, const ChildOptions& options = {});
    // The running program, or -1.
    pid_t pid() const { return pid_; }
    void end();

  private:
    ChildRun askOnce(std::string_view question, const ChildOptions& options,
                     std::chrono::milliseconds budget);
    std::string path_;
    std::vector<std::string> argv_;
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

// For the program a LiveChild runs: the next question on `in`, of at most
// `most` bytes. 1 for a question, 0 when the input ended before one began, -1
// for anything else.
int readQuestion(FILE* in, std::string& question, size_t most);

// For the child: to be killed when the thread that started it ends, however it
// ends. `parent` is the pid the parent gave; false when that parent has already
// gone (and the child should leave at once).
bool endWithParent(pid_t parent);
