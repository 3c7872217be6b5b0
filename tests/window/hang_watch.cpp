// SPDX-License-Identifier: GPL-3.0-or-later
#include "hang_watch.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace {

// Never destroyed: the watch may still run while the process exits.
std::mutex& lock() {
    static auto* m = new std::mutex;
    return *m;
}
std::set<pid_t>& watched() {
    static auto* s = new std::set<pid_t>;
    return *s;
}

std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string commandOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : s)
        if (c == '\0') c = ' ';
    return s.substr(0, 120);
}

// The system call a thread is in, by name where it is a usual one to wait in.
std::string systemCall(const std::string& line) {
    const std::string number = line.substr(0, line.find(' '));
#ifdef __x86_64__
    static const std::pair<const char*, const char*> names[] = {
        {"0", "read"},         {"7", "poll"},      {"23", "select"},
        {"35", "nanosleep"},   {"45", "recvfrom"}, {"47", "recvmsg"},
        {"61", "wait4"},       {"202", "futex"},   {"230", "clock_nanosleep"},
        {"232", "epoll_wait"}, {"271", "ppoll"}};
    for (const auto& [n, name] : names)
        if (number == n) return name;
#endif
    return line.empty() ? "?" : number;
}

// The state letter and the parent of a process or thread under /proc.
std::pair<char, pid_t> stateAndParent(const std::string& proc) {
    const std::string stat = firstLine(proc + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return {'?', 0};
    std::istringstream in(stat.substr(paren + 2));
    char state = '?';
    pid_t ppid = 0;
    in >> state >> ppid;
    return {state, ppid};
}

// State, kernel wait and system call of a process or thread under /proc.
std::string whereIs(const std::string& proc) {
    return "state " + std::string(1, stateAndParent(proc).first) + ", in " +
           systemCall(firstLine(proc + "/syscall")) + " (" + firstLine(proc + "/wchan") + ")";
}

pid_t parentOf(pid_t pid) {
    return stateAndParent("/proc/" + std::to_string(pid)).second;
}

void report() {
    std::string out = "\n*** the test is still running: what it waits for ***\n";
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* t = readdir(tasks)) {
            if (t->d_name[0] == '.' || std::atoi(t->d_name) == gettid()) continue;
            out += "thread " + std::string(t->d_name) + ": " +
                   whereIs("/proc/self/task/" + std::string(t->d_name)) + "\n";
        }
        closedir(tasks);
    }
    // Children and grandchildren: the game, Xvfb, and any xdotool or shell.
    const pid_t self = getpid();
    if (DIR* procs = opendir("/proc")) {
        while (dirent* p = readdir(procs)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(p->d_name));
            if (pid <= 0) continue;
            const pid_t parent = parentOf(pid);
            if (parent != self && parentOf(parent) != self) continue;
            out += "process " + std::to_string(pid) + " (" + commandOf(pid) +
                   "): " + whereIs("/proc/" + std::to_string(pid)) + "\n";
        }
        closedir(procs);
    }
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
    std::lock_guard guard(lock());
    for (pid_t pid : watched()) kill(pid, SIGKILL);
}

constexpr auto kReportAfter = std::chrono::seconds(45);

// When the running test is to be reported, or never.
std::atomic<int64_t> deadline{0};

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class Watch : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        deadline.store(nowNs() + std::chrono::nanoseconds(kReportAfter).count());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { deadline.store(0); }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Watch);
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            int64_t d = deadline.load();
            if (d != 0 && nowNs() > d && deadline.compare_exchange_strong(d, 0)) report();
        }
    }).detach();
    return true;
}();

}  // namespace

void watchProcess(pid_t pid) {
    std::lock_guard guard(lock());
    watched().insert(pid);
}

void unwatchProcess(pid_t pid) {
    std::lock_guard guard(lock());
    watched().erase(pid);
}
