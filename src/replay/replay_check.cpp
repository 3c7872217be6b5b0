// SPDX-License-Identifier: GPL-3.0-or-later
// A replay checked as zuzu-replay checks it, in a freshly executed process: the
// race runs on the game's global state, which the caller's game is using.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/child_process.h"
#include "common/file_aside.h"
#include "replay/replay.h"
#include "track/track.h"

namespace {

// Larger than any course the game's editor writes; the check takes no more.
constexpr uint32_t kMaxCourseBytes = 4u << 20;

// Appends to bytes until end of file. The limit is tested before the insert, so a stream longer
// than most fails without its last chunk being stored. On false, bytes may hold the part read so
// far.
bool readAll(int fd, std::vector<uint8_t>& bytes, uint64_t most) {
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (bytes.size() + size_t(n) > most) return false;
        bytes.insert(bytes.end(), buf, buf + n);
    }
}

bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // O_EXCL refuses a name that already exists, so nothing is overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = writeAll(fd, bytes.data(), bytes.size());
    // close stands on the left so that it runs even after a failed write, and its own failure
    // counts as a failed write too.
    return ::close(fd) == 0 && ok;
}

}  // namespace

// Returns an empty string when the race comes out as recorded, otherwise the reason. The checks
// that need no race come first, and the folder is made only once the course is known to match.
std::string checkReplayBytes(const std::vector<uint8_t>& replay, const std::vector<uint8_t>& course,
                             Platform& quiet) {
    Replay r;
    std::string error;
    if (!decodeReplay(replay.data(), replay.size(), r, error)) return error;
    if (!replayNamesItsTrack(r, error)) return error;
    if (crc32(course.data(), course.size()) != r.trackChecksum || course.size() != r.trackSize)
        return trackFileName(r.track) +
               " has changed since this race was driven on it; the replay cannot be run on "
               "another course";
    // The game opens a course for writing too: it runs on a private copy.
    const char* tmp = std::getenv("TMPDIR");
    // A relative or unset TMPDIR falls back to /tmp. mkdtemp replaces the six X in place, so dir
    // holds the real path afterwards.
    std::string dir = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/zuzu-check-XXXXXX";
    if (!::mkdtemp(dir.data()))
        return "cannot make a folder for the course: " + std::string(std::strerror(errno));
    // runReplay is given only the folder, so the copy carries the name trackFileName gives for the
    // track.
    const std::string file = dir + "/" + trackFileName(r.track);
    std::string why;
    if (!writeFileBytes(file, course)) {
        why = "cannot copy the course into " + dir;
    } else {
        const std::vector<std::string> d = runReplay(r, dir, quiet);
        if (!d.empty()) why = "the race does not come out as recorded: " + d.front();
    }
    ::unlink(file.c_str());
    ::rmdir(dir.c_str());
    return why;
}

// argv[0] is the mode word here, not a program path, and argv[1] is the parent's process id.
bool isReplayCheckChild(int argc, const char* const* argv) {
    return argc == 2 && argv[0] && std::string_view(argv[0]) == kReplayCheckMode;
}

// Exit code 0 means the race came out the same, 1 that it differs, 2 that no verdict was reached.
// checkReplayApart relies on these values.
int runReplayCheckChild(int argc, const char* const* argv, Platform& quiet) {
    if (!isReplayCheckChild(argc, argv)) return 2;
    if (!endWithParent(static_cast<pid_t>(std::atoll(argv[1])))) return 2;
    std::vector<uint8_t> in;
    if (!readAll(0, in, 4 + uint64_t(kMaxCourseBytes) + kReplayMaxFileSize) || in.size() < 4)
        return 2;
    const uint32_t courseSize =
        uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
    // At least 4 bytes were read, so the subtraction cannot wrap. With 10 bytes in and a course
    // size of 7, only 6 are left and the input is refused.
    if (courseSize > kMaxCourseBytes || in.size() - 4 < courseSize) return 2;
    const std::vector<uint8_t> course(in.begin() + 4, in.begin() + 4 + courseSize);
    // The replay has no length of its own: it is whatever follows the course.
    const std::vector<uint8_t> replay(in.begin() + 4 + courseSize, in.end());
    std::string why;
    try {
        // An exception from the run counts as a verdict of "differs", not as a failed check.
        why = checkReplayBytes(replay, course, quiet);
    } catch (...) {
        why = "the race cannot be run again";
    }
    const std::string out = why.empty() ? "same\n" : "differs\t" + why + "\n";
    if (!writeAll(1, out.data(), out.size())) return 2;
    return why.empty() ? 0 : 1;
}

ReplayCheck checkReplayApart(const std::string& program, const std::vector<uint8_t>& replay,
                             const std::vector<uint8_t>& course, const ChildOptions& options) {
    std::string input(4 + course.size() + replay.size(), '\0');
    const uint32_t n = static_cast<uint32_t>(course.size());
    // The course length goes first, low byte first: 300 is sent as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) input[size_t(i)] = static_cast<char>(n >> (8 * i));
    std::memcpy(input.data() + 4, course.data(), course.size());
    std::memcpy(input.data() + 4 + course.size(), replay.data(), replay.size());
    const ChildRun run = runChild(
        program, {std::string(kReplayCheckMode), std::to_string(getpid())}, input, options);
    ReplayCheck c;
    if (!run.started) {
        c.why = run.error;
    } else if (run.timedOut) {
        c.why = "the check ran past its time";
    } else if (run.stopped) {
        c.why = "the check was stopped";
    } else if (run.exitCode == 0 && run.output == "same\n") {
        // Exit code and output must agree before a verdict is believed; otherwise judged stays
        // false.
        c.passed = c.judged = true;
    } else if (run.exitCode == 1 && run.output.rfind("differs\t", 0) == 0 &&
               run.output.back() == '\n') {
        c.judged = true;
        // Drops the 8 characters of "differs\t" and the final newline: an output of 10 characters
        // leaves a reason of 1.
        c.why = run.output.substr(8, run.output.size() - 9);
    } else {
        c.why = "the check could not be run";
    }
    return c;
}
