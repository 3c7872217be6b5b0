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
    bool stopped = false;  // ended through `stop`
    int exitCode = -1;     // -1 when it ended on a signal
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

// For the child: to be killed when the thread that started it ends, however it
// ends. `parent` is the pid the parent gave; false when that parent has already
// gone (and the child should leave at once).
bool endWithParent(pid_t parent);
