// SPDX-License-Identifier: GPL-3.0-or-later
// zuzu-board: the world board's server, and the two things done on its database
// directly on its own machine (removing a lap, checking what is stored).
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "board/board.h"
#include "common/child_process.h"
#include "common/command_line.h"
#include "platform/headless/headless.h"
#include "shell/play_folder.h"

#ifndef ZUZU_BOARD_COURSES_RELATIVE
#define ZUZU_BOARD_COURSES_RELATIVE "../share/zuzu-board"
#endif

namespace {

constexpr const char* kUsage =
    "usage: zuzu-board [--listen ADDRESS:PORT] [--db sqlite:PATH | --db postgresql://...]\n"
    "                  [--web DIR] [--courses DIR]\n"
    "       zuzu-board remove ID [--db ...]\n"
    "       zuzu-board check-db [--db ...]\n"
    "\n"
    "A board of laps that believes only what it has driven again.\n"
    "  --listen ADDRESS:PORT  where to listen (127.0.0.1:8080; [::1]:8080 for IPv6;\n"
    "                         port 0 takes a free one and prints it)\n"
    "  --db DATABASE          sqlite:PATH, or a PostgreSQL URI (postgresql://...);\n"
    "                         by default sqlite:board.sqlite in the state folder\n"
    "                         ($STATE_DIRECTORY, else $XDG_STATE_HOME/zuzu-board,\n"
    "                         else ~/.local/state/zuzu-board)\n"
    "  --web DIR              serve the game's browser build from DIR at /play/\n"
    "  --courses DIR          the twelve course files laps are believed on\n"
    "                         (the installed ones by default)\n"
    "  --workers N            verifications at once (the machine's cores)\n"
    "  --queue N              verifications waiting at most (4 per worker)\n"
    "  --rate R, --burst B    submissions a second for one address (1), and at once (20)\n"
    "  --verify-seconds S     a verification running longer is given up and the lap\n"
    "                         answered 503, to be sent again (20)\n"
    "  remove ID              take lap ID off the board\n"
    "  check-db               check the database and every replay in it; 0 when sound\n"
    "  --help, --version\n";

int usageError(const std::string& what) {
    std::fprintf(stderr, "zuzu-board: %s\n%s", what.c_str(), kUsage);
    return 2;
}

std::string ownExecutable() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

bool absolute(const char* p) {
    return p && p[0] == '/';
}

// Where a board keeps its database when it is told nothing: systemd's
// StateDirectory, else the user's state folder. Made when missing.
std::string stateFolder(std::string& error) {
    std::string dir;
    if (const char* s = std::getenv("STATE_DIRECTORY"); absolute(s)) {
        dir = s;
        // systemd lists several folders with colons; the first is the board's.
        dir = dir.substr(0, dir.find(':'));
    } else if (const char* x = std::getenv("XDG_STATE_HOME"); absolute(x)) {
        dir = std::string(x) + "/zuzu-board";
    } else if (const char* h = std::getenv("HOME"); absolute(h)) {
        dir = std::string(h) + "/.local/state/zuzu-board";
    } else {
        error = "no state folder: set --db, or HOME";
        return {};
    }
    for (size_t at = 1; at != std::string::npos;) {
        at = dir.find('/', at + 1);
        const std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make " + part + ": " + std::strerror(errno);
            return {};
        }
    }
    return dir;
}

bool parseListen(const std::string& s, std::string& host, int& port) {
    const size_t colon = s.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = s.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string p = s.substr(colon + 1);
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::atoi(p.c_str());
    return port <= 65535;
}

// The private mode verifications run in: replay after replay on standard input,
// each verdict on standard output, until the board closes the input.
int verifier(int argc, char** argv) {
    int parent = 0;
    BoardCourses courses;
    if (!verifierArguments(argc, argv, parent, courses)) return 2;
    if (!endWithParent(parent)) return 1;
    std::string replay;
    for (int asked; (asked = readQuestion(stdin, replay, kBoardMaxBody)) != 0;) {
        if (asked < 0) return 1;
        // The race runs in virtual time, and may run for as long as the largest
        // replay the board takes.
        HeadlessPlatform quiet;
        quiet.limits = HeadlessPlatform::kAnyRace;
        quiet.callWarmer = false;
        Verdict v;
        try {
            v = verifyReplay(reinterpret_cast<const uint8_t*>(replay.data()), replay.size(),
                             courses, quiet);
        } catch (...) {
            v.error = "the race cannot be run again";
        }
        const std::string line = verdictLine(v);
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
            std::fflush(stdout) != 0)
            return 1;
    }
    return 0;
}

bool positive(const std::string& s, double& out) {
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && end && *end == 0 && out > 0 && out < 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == kVerifierMode) return verifier(argc, argv);
    if (const auto code = answerHelpOrVersion(argc, argv, "zuzu-board", kUsage)) return *code;
    BoardOptions options;
    std::string db, courseDir, command;
    int64_t removeId = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        double d = 0;
        if (a == "--listen") {
            if (!value(v) || !parseListen(v, options.host, options.port))
                return usageError("--listen takes ADDRESS:PORT");
        } else if (a == "--db") {
            if (!value(db)) return usageError("--db takes a database");
        } else if (a == "--web") {
            if (!value(options.webDir)) return usageError("--web takes a folder");
        } else if (a == "--courses") {
            if (!value(courseDir)) return usageError("--courses takes a folder");
        } else if (a == "--workers" || a == "--queue") {
            if (!value(v) || !positive(v, d) || d != int(d))
                return usageError(a + " takes a whole number above 0");
            (a == "--workers" ? options.workers : options.queue) = int(d);
        } else if (a == "--verify-seconds") {
            if (!value(v) || !positive(v, d)) return usageError(a + " takes a number above 0");
            options.verifySeconds = d;
        } else if (a == "--rate" || a == "--burst") {
            if (!value(v) || !positive(v, d)) return usageError(a + " takes a number above 0");
            (a == "--rate" ? options.ratePerSecond : options.burst) = d;
        } else if (command.empty() && (a == "remove" || a == "check-db")) {
            command = a;
            if (a == "remove") {
                if (!value(v) || v.empty() || v.size() > 18 ||
                    v.find_first_not_of("0123456789") != std::string::npos)
                    return usageError("remove takes a lap's id");
                removeId = std::atoll(v.c_str());
            }
        } else {
            return usageError("unknown argument " + a);
        }
    }
    std::string error;
    if (db.empty()) {
        const std::string dir = stateFolder(error);
        if (dir.empty()) {
            std::fprintf(stderr, "zuzu-board: %s\n", error.c_str());
            return 1;
        }
        db = "sqlite:" + dir + "/board.sqlite";
    }
    // Said, not refused: a board that ran so before still starts.
    if (uriHoldsPassword(db))
        std::fprintf(stderr,
                     "zuzu-board: the password in --db shows in the process list to every user "
                     "of this machine; give it in ~/.pgpass (PGPASSFILE) or PGPASSWORD instead\n");
    std::unique_ptr<LapStore> store = openStore(db, error);
    if (!store) {
        std::fprintf(stderr, "zuzu-board: %s\n", error.c_str());
        return 1;
    }
    try {
        if (command == "remove") {
            if (!store->remove(removeId)) {
                std::fprintf(stderr, "zuzu-board: there is no lap %lld\n",
                             static_cast<long long>(removeId));
                return 1;
            }
            std::printf("lap %lld removed\n", static_cast<long long>(removeId));
            return 0;
        }
        if (command == "check-db") {
            const std::vector<std::string> problems = checkStore(*store);
            for (const std::string& p : problems)
                std::fprintf(stderr, "zuzu-board: %s\n", p.c_str());
            if (problems.empty()) std::printf("%s: sound\n", store->describe().c_str());
            return problems.empty() ? 0 : 1;
        }
    } catch (const StoreError& e) {
        std::fprintf(stderr, "zuzu-board: %s\n", e.what.c_str());
        return 1;
    }

    if (courseDir.empty())
        courseDir = installedDataFolder(ownExecutable(), ZUZU_BOARD_COURSES_RELATIVE);
    BoardCourses courses;
    if (!loadBoardCourses(courseDir, courses, error)) {
        std::fprintf(stderr, "zuzu-board: %s\n", error.c_str());
        return 1;
    }

    // SIGTERM and Ctrl+C are taken by one thread, which stops the server; the
    // requests in flight are answered before it returns.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    std::thread([stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        stopBoard();
    }).detach();

    const bool ok = runBoard(
        options, *store, courses,
        [&](int port) {
            std::printf("zuzu-board: %s on http://%s:%d/\n", store->describe().c_str(),
                        options.host.find(':') != std::string::npos
                            ? ("[" + options.host + "]").c_str()
                            : options.host.c_str(),
                        port);
            std::fflush(stdout);
        },
        error);
    if (!ok) {
        std::fprintf(stderr, "zuzu-board: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
