// SPDX-License-Identifier: GPL-3.0-or-later
// What the board believes of a replay, and why not.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "board/board.h"
#include "common/child_process.h"
#include "race/race.h"
#include "track/track.h"

namespace {

// Decides whether a replay's best lap is believed: cheap screening first, then driving the race
// again and weighing each lap's clock against its frames. loadBoardCourses comes first, as it
// makes the locked private copy of the courses that races are run on and notes the checksums and
// sizes that screenReplay compares. Verifier leaves the run to a child process. The courses travel
// there as arguments, written by verifierCommand and read by verifierArguments, and the verdict
// returns as one line, written by verdictLine and read by verdictFromLine.
int32_t total(const int16_t t[4]) {
    return int32_t(t[0]) * 360000 + int32_t(t[1]) * 6000 + int32_t(t[2]) * 100 + int32_t(t[3]);
}

// 6543 gives "65.43 s", and 5 gives "0.05 s".
std::string seconds(int32_t hundredths) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%02d s", hundredths / 100, hundredths % 100);
    return buf;
}

std::string milliseconds(int32_t ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%03d s", ms / 1000, ms % 1000);
    return buf;
}

// Differs from the name a copy has while it is being made, so the sweep passes over unfinished
// folders.
constexpr const char* kCopyPrefix = "zuzu-board-courses-";
constexpr const char* kCopyLock = ".lock";

// Deletes only the names a copy is made of. With anything else inside, rmdir fails and the folder
// stays.
void removeCopy(const std::string& dir) {
    for (int t = 1; t <= kTrackCount; ++t) unlink((dir + "/" + trackFileName(t)).c_str());
    unlink((dir + "/" + kCopyLock).c_str());
    rmdir(dir.c_str());
}

// Whether a folder holds a copy's own files and nothing else: its twelve
// courses (or some of them, when it was cut short) and its lock.
bool onlyACopy(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    // A folder that cannot be read does not count as a copy, so the sweep leaves it alone.
    if (!d) return false;
    bool only = true;
    while (dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == ".." || name == kCopyLock) continue;
        bool course = false;
        for (int t = 1; t <= kTrackCount && !course; ++t) course = name == trackFileName(t);
        only = only && course;
    }
    closedir(d);
    return only;
}

// A relative TMPDIR is passed over: the copy's path goes to the child, and verifierArguments takes
// only one that starts with a slash.
std::string tmpFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

}  // namespace

// A negative lock marks courses that own no copy, so nothing is deleted for them. The files go
// while the lock is still held, which keeps another board's sweep off a half-removed folder.
BoardCourses::~BoardCourses() {
    if (lock < 0) return;
    removeCopy(dir);
    close(lock);
}

int removeStaleCourseCopies(const std::string& tmp) {
    DIR* d = opendir(tmp.c_str());
    if (!d) return 0;
    int removed = 0;
    while (dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, kCopyPrefix, std::strlen(kCopyPrefix)) != 0) continue;
        const std::string dir = tmp + "/" + e->d_name;
        struct stat st;
        // lstat does not follow a symbolic link, so a link with a matching name is skipped, as are
        // folders of other users.
        if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
            continue;
        // A board holds its copy's lock while it runs; one that can be taken is
        // a board's that has ended.
        const int fd =
            open((dir + "/" + kCopyLock).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
        if (fd < 0) continue;
        // LOCK_NB fails at once when a running board holds the lock, instead of waiting for that
        // board to end. The contents are looked at only with the lock in hand.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && onlyACopy(dir)) {
            removeCopy(dir);
            // Counts the folder only if it is really gone, since removeCopy reports no failure.
            removed += access(dir.c_str(), F_OK) != 0;
        }
        // Also gives up the lock, if it was taken.
        close(fd);
    }
    closedir(d);
    return removed;
}

bool loadBoardCourses(const std::string& dir, BoardCourses& courses, std::string& error) {
    const std::string tmp = tmpFolder();
    removeStaleCourseCopies(tmp);
    // Made under another name and locked before it takes the copies' name, so
    // that another board's sweep never finds it unlocked.
    std::string making = tmp + "/zuzu-board-making-XXXXXX";
    // mkdtemp writes the chosen letters over the X's in place, so `making` holds the real path
    // from here on.
    if (!mkdtemp(making.data())) {
        error = "cannot make a folder in " + tmp + ": " + std::strerror(errno);
        return false;
    }
    // CLOEXEC keeps the lock out of programs the board starts. An inherited descriptor would hold
    // the lock after the board had ended, and the copy would never look stale.
    courses.lock = open((making + "/" + kCopyLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (courses.lock < 0 || flock(courses.lock, LOCK_EX) != 0) {
        error = "cannot lock " + making + ": " + std::strerror(errno);
        if (courses.lock >= 0) {
            close(courses.lock);
            // Tells the destructor that there is nothing to remove or close.
            courses.lock = -1;
        }
        unlink((making + "/" + kCopyLock).c_str());
        rmdir(making.c_str());
        return false;
    }
    // Keeps the six letters mkdtemp chose: a folder ending in "making-a1B2c3" becomes one ending
    // in "courses-a1B2c3".
    const std::string copy =
        tmp + "/" + kCopyPrefix + making.substr(making.size() - std::strlen("XXXXXX"));
    // NOREPLACE makes the rename fail if the name is taken, where a plain one could replace an
    // empty folder. The lock belongs to the open file, not to its path, so it survives the move.
    if (renameat2(AT_FDCWD, making.c_str(), AT_FDCWD, copy.c_str(), RENAME_NOREPLACE) != 0) {
        error = "cannot name " + making + " " + copy + ": " + std::strerror(errno);
        removeCopy(making);
        close(courses.lock);
        courses.lock = -1;
        return false;
    }
    // With both lock and dir set, the destructor clears up after the failures below.
    courses.dir = copy;
    for (int t = 1; t <= kTrackCount; ++t) {
        const std::string path = dir + "/" + trackFileName(t);
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        if (!in.good() && !in.eof()) in.setstate(std::ios::failbit);
        // An empty course is refused here; verifierArguments likewise takes no size below 1.
        if (!in || bytes.empty()) {
            error = "cannot read " + path;
            return false;
        }
        // Checksum and copy come from the same bytes in memory, so they agree even if the source
        // file changes afterwards.
        courses.course[t] = {crc32(bytes.data(), bytes.size()), uint32_t(bytes.size())};
        std::ofstream out(copy + "/" + trackFileName(t), std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Flushing brings out write errors, such as a full disk, while they can still be reported.
        if (!out.flush()) {
            error = "cannot copy " + path + " into " + copy;
            return false;
        }
    }
    return true;
}

// The least time a lap of so many frames can take: 600 frames on lap 2 give 600 * kFramePause +
// 50.
int32_t lapFloorMs(int lap, uint32_t frames) {
    return static_cast<int32_t>(frames) * kFramePause + (lap > 1 ? 50 : 0);
}

// A clock in hundredths drops up to 9 ms, so a whole hundredth is allowed for. 123 hundredths
// agree with a floor of 1239 ms but not with 1240. The 64-bit product cannot overflow.
bool clockAgrees(int32_t hundredths, int32_t floorMs) {
    return int64_t(hundredths) * 10 + 10 > floorMs;
}

// Runs no race. Decoding comes first because the later tests read what it puts in r; each failure
// leaves its own message in error.
bool screenReplay(const uint8_t* data, size_t size, const BoardCourses& courses, Replay& r,
                  std::string& error) {
    if (!decodeReplay(data, size, r, error)) return false;
    if (!replayNamesItsTrack(r, error)) return false;
    const BoardCourse& c = courses.course[r.track];
    if (r.trackChecksum != c.crc || r.trackSize != c.size) {
        error = "the replay was driven on another " + trackFileName(r.track) +
                " than this board's course " + std::to_string(r.track);
        return false;
    }
    if (replayBestLap(r) <= 0) {
        error = "the replay holds no finished lap";
        return false;
    }
    return true;
}

bool screenSubmission(std::string_view name, const uint8_t* data, size_t size,
                      const BoardCourses& courses, std::string& cp437, Replay& r,
                      std::string& error) {
    // The name is tested first and a bad one ends the matter, so error speaks of the first
    // failure. cp437 may be filled in even when the replay is then refused.
    return boardName(name, cp437, error) && screenReplay(data, size, courses, r, error);
}

std::optional<int64_t> boardNumber(std::string_view s, int64_t low, int64_t high) {
    // Eighteen digits always fit in an int64_t, so the loop cannot overflow.
    if (s.empty() || s.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        // Signs and spaces are refused too; leading zeros pass, so "007" is 7. Both bounds are
        // inclusive.
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high) return std::nullopt;
    return v;
}

Verdict verifyReplay(const uint8_t* data, size_t size, const BoardCourses& courses,
                     Platform& quiet) {
    Verdict v;
    Replay r;
    if (!screenReplay(data, size, courses, r, v.error)) return v;
    // The frame each lap ended in. A lap's end is seen at the next frame's pause,
    // which comes before that frame's lap test.
    uint32_t lapEnd[4] = {};
    // The first lap whose end has not been noted yet; the callback and the loop after the run both
    // move it on.
    int seen = 1;
    ReplayRunOptions options;
    options.onFrame = [&](uint32_t frame) {
        // If the lap counter is first seen at 2 in the pause of frame 501, lap 1 ended in frame
        // 500.
        for (; seen < raceState.lap; ++seen) lapEnd[seen] = frame - 1;
    };
    const std::vector<std::string> d = runReplay(r, courses.dir, quiet, options);
    if (!d.empty()) {
        v.error = "the race does not come out as recorded: " + d.front();
        return v;
    }
    // A lap that ends in the last frame has no later pause to be seen in, so its end is the last
    // frame itself.
    for (; seen < raceState.lap; ++seen) lapEnd[seen] = r.frames;
    // The third lap ends the race in the frame it is driven.
    if (total(r.lapTimes[2]) != 0) lapEnd[3] = r.frames;
    for (int lap = 1; lap <= 3; ++lap) {
        const int32_t t = total(r.lapTimes[lap - 1]);
        if (t <= 0) continue;  // not driven, or not a lap the game would count
        // Catches a recorded time for a lap whose end was never seen, and ends that run backwards.
        if (lapEnd[lap] == 0 || lapEnd[lap] < lapEnd[lap - 1]) {
            v.error = "lap " + std::to_string(lap) + " has a time but was not driven";
            return v;
        }
        // lapEnd[0] stays 0, so lap 1 counts from the start. Ends at 500 and 1100 give lap 2 its
        // 600 frames.
        const uint32_t frames = lapEnd[lap] - lapEnd[lap - 1];
        const int32_t floor = lapFloorMs(lap, frames);
        if (!clockAgrees(t, floor)) {
            v.error = "lap " + std::to_string(lap) + " took " + seconds(t) +
                      " by its clock, but its " + std::to_string(frames) +
                      " frames take at least " + milliseconds(floor);
            return v;
        }
    }
    // Set only once every test has passed; the earlier returns leave a verdict that is not
    // believed, with its error.
    v.believed = true;
    v.course = r.track;
    v.hundredths = replayBestLap(r);
    v.topSpeed = r.topSpeed;
    return v;
}

std::vector<std::string> verifierCommand(const BoardCourses& courses) {
    // By its name, as a process list shows it; `program` may be /proc/self/exe.
    std::vector<std::string> argv = {"zuzu-board", kVerifierMode, std::to_string(getpid()),
                                     courses.dir};
    // One "crc:size" argument for each course, in track order. verifierArguments relies on this
    // order and on the four arguments before it, so the two must change together.
    for (int t = 1; t <= kTrackCount; ++t)
        argv.push_back(std::to_string(courses.course[t].crc) + ":" +
                       std::to_string(courses.course[t].size));
    return argv;
}

// Reads back what verifierCommand wrote. On false, parent and courses may already be partly filled
// and must not be used.
bool verifierArguments(int argc, char** argv, int& parent, BoardCourses& courses) {
    if (argc != 4 + kTrackCount || std::string_view(argv[1]) != kVerifierMode) return false;
    const std::optional<int64_t> pid = boardNumber(argv[2], 1, INT32_MAX);
    if (!pid || argv[3][0] != '/') return false;
    parent = int(*pid);
    courses.dir = argv[3];
    for (int t = 1; t <= kTrackCount; ++t) {
        // Course 1 is at argv[4], after the name, the mode, the process number and the folder.
        const std::string_view a = argv[3 + t];
        const size_t colon = a.find(':');
        if (colon == std::string_view::npos) return false;
        const auto crc = boardNumber(a.substr(0, colon), 0, UINT32_MAX);
        const auto size = boardNumber(a.substr(colon + 1), 1, UINT32_MAX);
        if (!crc || !size) return false;
        courses.course[t] = {uint32_t(*crc), uint32_t(*size)};
    }
    return true;
}

// A believed lap reads like "1 3 6543 120": course, hundredths, top speed. A refusal is "0 " and
// its reason, with newlines made spaces because the reader takes exactly one line.
std::string verdictLine(const Verdict& v) {
    if (v.believed)
        return "1 " + std::to_string(v.course) + " " + std::to_string(v.hundredths) + " " +
               std::to_string(v.topSpeed) + "\n";
    std::string why = v.error;
    std::replace(why.begin(), why.end(), '\n', ' ');
    return "0 " + why + "\n";
}

Verdict verdictFromLine(const std::string& line) {
    Verdict v;
    const size_t end = line.find('\n');
    // The only newline must be the last character, with something after the mark and its space. A
    // line cut short fails here.
    if (end != std::string::npos && end + 1 == line.size() && end > 2 && line[1] == ' ') {
        if (line[0] == '0') {
            v.error = line.substr(2, end - 2);
            return v;
        }
        int course = 0, hundredths = 0, top = 0;
        char tail = 0;
        // The %c has to pick up the newline right after the third number, so "1 3 6543 120x" is
        // turned down.
        if (line[0] == '1' &&
            std::sscanf(line.c_str() + 2, "%d %d %d%c", &course, &hundredths, &top, &tail) == 4 &&
            tail == '\n' && course >= 1 && course <= kTrackCount && hundredths > 0) {
            v.believed = true;
            v.course = course;
            v.hundredths = hundredths;
            v.topSpeed = static_cast<int16_t>(top);
            return v;
        }
    }
    // Reached by whatever does not parse, the empty line included, so a garbled answer is never
    // believed.
    v.error = "the race cannot be run again";
    return v;
}

Verifier::Verifier(const std::string& program, const BoardCourses& courses)
    : child_(program, verifierCommand(courses)) {}

Verdict Verifier::verify(const std::vector<uint8_t>& replay, double seconds) {
    ChildOptions options;
    // Fractions of a second count: 2.5 gives 2500 ms.
    options.budget = std::chrono::milliseconds(int64_t(seconds * 1000));
    options.maxOutput = 4096;
    const ChildRun run =
        child_.ask({reinterpret_cast<const char*>(replay.data()), replay.size()}, options);
    // A child that did not start says nothing about the replay, so this is thrown rather than
    // returned as a refusal.
    if (!run.started) throw StoreError{run.error};
    if (run.timedOut) {
        Verdict v;
        // Lets the caller tell a run that was out of time from a replay that was refused.
        v.late = true;
        v.error = "the board is too busy to run the race again; try again later";
        return v;
    }
    // A verifier that crashed or was cut short said nothing of the lap.
    if (!run.answered) return verdictFromLine("");
    return verdictFromLine(run.output);
}

// Makes a Verifier for this one replay and drops it afterwards; the race still runs in its child.
Verdict verifyInProcess(const std::vector<uint8_t>& replay, const std::string& program,
                        const BoardCourses& courses, double seconds) {
    return Verifier(program, courses).verify(replay, seconds);
}
