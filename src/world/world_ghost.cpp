// SPDX-License-Identifier: GPL-3.0-or-later
// The board's records raced as ghosts: fetched, checked apart and cached in a
// thread of their own, so that no screen, pause or tone of the game waits on
// the network or on a race run again.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/file_aside.h"
#include "pc/cp437.h"
#include "platform/files.h"
#include "world/world.h"

namespace fs = std::filesystem;

namespace {

bool absolute(const char* path) {
    return path && path[0] == '/';
}

std::string courseName(int track) {
    return cp437ToUtf8(TrackCatalogue[track].title);
}

// The course file as the game reads it: from its working directory, or from
// memory where it plays there.
std::vector<uint8_t> readCourse(int track) {
    std::vector<uint8_t> bytes;
    GameFile f;
    if (!f.openExisting(trackFileName(track))) return bytes;
    uint8_t buf[4096];
    while (const size_t n = f.read(buf, sizeof buf)) bytes.insert(bytes.end(), buf, buf + n);
    return bytes;
}

// Whole, in one rename: a game ended at any moment leaves the old record or the
// new one, never half of one.
bool writeWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::error_code e;
    fs::create_directories(fs::path(path).parent_path(), e);
    std::string temp;
    const int fd = openTemporaryBeside(path, temp);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    int error = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    if (ok) error = errno;
    ::unlink(temp.c_str());
    errno = error;
    return false;
}

}  // namespace

std::string worldRecordFolder(const char* xdgCacheHome, const char* home) {
    if (absolute(xdgCacheHome)) return std::string(xdgCacheHome) + "/zuzu/world-records";
    if (absolute(home)) return std::string(home) + "/.cache/zuzu/world-records";
    return {};
}

WorldGhosts::WorldGhosts(Options options) : options_(std::move(options)) {
    // What a game ended while writing a record left.
    if (!options_.folder.empty()) removeLeftoverTemporaries(options_.folder);
    worker_ = std::thread([this] { work(); });
}

WorldGhosts::~WorldGhosts() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        jobs_.clear();
    }
    stop_ = true;
    cancel_.cancel();
    wake_.notify_all();
    worker_.join();
}

void WorldGhosts::courseChosen(int track) {
    if (track < 1 || track > kTrackCount) return;
    Job job{track, readCourse(track)};
    if (job.course.empty()) return;  // a course that is not there races with no ghost
    std::lock_guard lock(mutex_);
    if (ending_) return;
    for (const Job& j : jobs_)
        if (j.track == track && j.course == job.course) return;
    ++pending_[track];
    jobs_.push_back(std::move(job));
    wake_.notify_one();
}

std::optional<Replay> WorldGhosts::ghostFor(const Replay& race) {
    if (race.track < 1 || race.track > kTrackCount) return std::nullopt;
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, options_.raceWait, [&] { return pending_[race.track] == 0; });
    const std::optional<AtHand>& h = atHand_[race.track];
    // A ghost from another course would drive through its walls.
    if (!h || h->replay.trackChecksum != race.trackChecksum ||
        h->replay.trackSize != race.trackSize)
        return std::nullopt;
    return h->replay;
}

bool WorldGhosts::settle(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, wait, [&] {
        for (int n : pending_)
            if (n) return false;
        return true;
    });
}

WorldGhosts::Source WorldGhosts::source(int track) {
    if (track < 1 || track > kTrackCount) return Source::None;
    std::lock_guard lock(mutex_);
    return atHand_[track] ? atHand_[track]->source : Source::None;
}

void WorldGhosts::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return ending_ || !jobs_.empty(); });
        if (ending_) return;
        const Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        fetch(job);
        lock.lock();
        --pending_[job.track];
        done_.notify_all();
    }
}

ReplayCheck WorldGhosts::check(const std::vector<uint8_t>& replay, const Job& job) {
    ChildOptions options;
    options.budget = options_.checkBudget;
    options.stop = &stop_;
    return checkReplayApart(options_.checker, replay, job.course, options);
}

void WorldGhosts::keep(int track, std::vector<uint8_t> bytes, Replay r, Source source) {
    std::lock_guard lock(mutex_);
    atHand_[track] = AtHand{std::move(r), std::move(bytes), source};
}

void WorldGhosts::fetch(const Job& job) {
    const int track = job.track;
    const uint32_t crc = crc32(job.course.data(), job.course.size());
    const auto onThisCourse = [&](const Replay& r) {
        return r.track == track && r.trackChecksum == crc && r.trackSize == job.course.size();
    };
    bool have;
    {
        std::lock_guard lock(mutex_);
        have = atHand_[track] && onThisCourse(atHand_[track]->replay);
    }
    const std::string cached =
        options_.folder.empty() ? std::string() : options_.folder + "/" + replayFileName(track);
    std::string why;
    Replay r;
    // The record kept from before, unless one has passed the check this run.
    if (!have && !cached.empty() && fs::exists(cached) && loadReplayFile(cached, r, why) &&
        onThisCourse(r)) {
        std::vector<uint8_t> bytes = encodeReplay(r);
        const ReplayCheck c = check(bytes, job);
        if (c.passed)
            keep(track, std::move(bytes), std::move(r), Source::Cache);
        else if (c.judged)
            ::unlink(cached.c_str());  // no record to race against, nor to keep
    }
    if (options_.board.empty() || stop_) return;
    const BoardTimeouts timeouts{options_.connectMs, options_.readMs, &cancel_};
    const BoardReply table = boardGet(
        options_.board, "/api/v1/courses/" + std::to_string(track) + "/laps?limit=1", timeouts);
    // No network, a board that is down or busy: the race takes what is at hand.
    if (table.status != 200) return;
    const nlohmann::json laps = boardJson(table);
    if (!laps.is_array() || laps.empty() || !laps[0].is_object() || !laps[0].contains("id") ||
        !laps[0]["id"].is_number_integer())
        return;
    const std::string id = std::to_string(laps[0]["id"].get<int64_t>());
    const BoardReply file = boardGet(options_.board, "/api/v1/laps/" + id + "/replay", timeouts);
    if (file.status != 200) return;
    std::vector<uint8_t> bytes(file.body.begin(), file.body.end());
    {
        std::lock_guard lock(mutex_);
        // Passed already: the cached record is the board's still.
        if (atHand_[track] && atHand_[track]->bytes == bytes) {
            atHand_[track]->source = Source::Board;
            return;
        }
    }
    bool fine = decodeReplay(bytes.data(), bytes.size(), r, why);
    if (fine && r.track != track) {
        fine = false;
        why = "it is a lap of another course";
    }
    if (fine) {
        const ReplayCheck c = check(bytes, job);
        fine = c.passed;
        why = c.why;
    }
    if (stop_) return;
    if (!fine) {
        std::fprintf(stderr,
                     "zuzu: the world record of %s (lap %s on %s) does not pass the check, and "
                     "is not raced against: %s\n",
                     courseName(track).c_str(), id.c_str(), options_.board.c_str(), why.c_str());
        return;
    }
    if (!cached.empty() && !writeWhole(cached, bytes)) reportNotWritten(cached, errno);
    keep(track, std::move(bytes), std::move(r), Source::Board);
}
