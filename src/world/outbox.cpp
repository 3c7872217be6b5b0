// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/file_aside.h"
#include "pc/cp437.h"
#include "track/track.h"
#include "world/world.h"

namespace {

constexpr std::string_view kLapMagic = "zuzu-lap 1\n";
constexpr std::string_view kNameKey = "name ";

using Clock = std::chrono::steady_clock;

// A lap waiting: its file (empty when it could not be written, and lives in
// memory only) and what it holds.
struct Pending {
    std::string path;
    OutboxLap lap;
};

// How the board's answer leaves a lap.
enum class Fate { Taken, Refused, Kept };

Fate fateOf(const BoardReply& reply) {
    const nlohmann::json answer = boardJson(reply);
    // 200: the board holds the same race already, from an earlier try whose
    // answer was lost; it is there, so it is taken.
    if ((reply.status == 201 || reply.status == 200) && answer.is_object() &&
        answer.contains("place"))
        return Fate::Taken;
    // What no later try can change: the race, its name or its size.
    if (reply.status == 400 || reply.status == 413 || reply.status == 415 || reply.status == 422)
        return Fate::Refused;
    return Fate::Kept;
}

std::string readWhole(const std::string& path, bool& ok) {
    std::string out;
    ok = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        uint64_t(st.st_size) <= kReplayMaxFileSize + 4096) {
        char buf[65536];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        ok = n == 0;
    }
    ::close(fd);
    return out;
}

// The course and the best lap of a lap file, for a line about it.
std::string describe(const OutboxLap& lap) {
    Replay r;
    std::string error;
    if (!decodeReplay(reinterpret_cast<const uint8_t*>(lap.replay.data()), lap.replay.size(), r,
                      error) ||
        r.track < 1 || r.track > kTrackCount)
        return "a lap";
    const int32_t best = replayBestLap(r);
    char text[96];
    std::snprintf(text, sizeof text, "%s, %d.%02d s,",
                  std::string(TrackCatalogue[r.track].title).c_str(), best / 100, best % 100);
    return "the lap of " + std::string(text) + " by " + lap.name;
}

// The file's name for a lap: when it was driven, so that the folder lists them
// in order, its course, and its checksum, so that two laps never share one.
std::string lapFileName(const OutboxLap& lap) {
    Replay r;
    std::string error;
    const bool decoded = decodeReplay(reinterpret_cast<const uint8_t*>(lap.replay.data()),
                                      lap.replay.size(), r, error);
    const std::time_t at = decoded ? std::time_t(r.recordedAt) : std::time(nullptr);
    std::tm tm{};
    gmtime_r(&at, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &tm);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", crc32(lap.replay.data(), lap.replay.size()));
    const std::string stem = decoded && r.track >= 1 && r.track <= kTrackCount
                                 ? std::string(TrackCatalogue[r.track].stem)
                                 : "lap";
    return std::string(when) + "-" + stem + "-" + crc + std::string(kOutboxSuffix);
}

// A temporary file no running copy is writing: what a copy stopped mid-write left.
bool abandoned(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

}  // namespace

std::string encodeOutboxLap(const OutboxLap& lap) {
    return std::string(kLapMagic) + std::string(kNameKey) + lap.name + "\n" + lap.replay;
}

bool decodeOutboxLap(std::string_view bytes, OutboxLap& out, std::string& error) {
    if (!bytes.starts_with(kLapMagic) || !bytes.substr(kLapMagic.size()).starts_with(kNameKey)) {
        error = "it does not begin as a lap file does";
        return false;
    }
    bytes.remove_prefix(kLapMagic.size() + kNameKey.size());
    const size_t nl = bytes.find('\n');
    if (nl == std::string_view::npos || nl > 64) {
        error = "its name has no end";
        return false;
    }
    Replay r;
    const std::string_view replay = bytes.substr(nl + 1);
    if (!decodeReplay(reinterpret_cast<const uint8_t*>(replay.data()), replay.size(), r, error)) {
        error = "its replay is not whole: " + error;
        return false;
    }
    out.name = std::string(bytes.substr(0, nl));
    out.replay = std::string(replay);
    return true;
}

struct Outbox::Shared {
    OutboxOptions options;
    BoardCancel cancel;

    mutable std::mutex mutex;
    std::condition_variable wake;     // a lap handed over, or the stop
    std::condition_variable settled;  // the thread waits, with nothing untried
    std::deque<OutboxLap> handedOver;
    bool stopping = false;
    bool done = false;
    bool waiting = false;  // in its wait, with every lap tried since it came
    OutboxCounts counts;

    // The thread's own.
    std::vector<Pending> pending;
    bool saidUnreachable = false;
    bool saidKept = false;
    int retryAfter = 0;  // what the last answer asked for, in seconds

    void run();
    void scan();
    void write(OutboxLap lap);
    Fate send(const Pending& p);
    void setAside(const Pending& p, const std::string& sentence);
    void count(int OutboxCounts::*which) {
        std::lock_guard lock(mutex);
        ++(counts.*which);
    }
};

void Outbox::Shared::scan() {
    const std::string& dir = options.folder;
    if (dir.empty()) return;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        if (name.starts_with(kTemporaryPrefix)) {
            if (!abandoned(path)) continue;
            std::fprintf(stderr,
                         "zuzu: %s is a lap half written when a game stopped; it is not sent, "
                         "and stays there\n",
                         path.c_str());
            count(&OutboxCounts::damaged);
            continue;
        }
        if (!name.ends_with(kOutboxSuffix)) continue;
        bool read = false;
        const std::string bytes = readWhole(path, read);
        Pending p{path, {}};
        std::string error = "it cannot be read";
        if (read && decodeOutboxLap(bytes, p.lap, error)) {
            pending.push_back(std::move(p));
            continue;
        }
        std::fprintf(stderr, "zuzu: %s is no whole lap (%s); it is not sent, and stays there\n",
                     path.c_str(), error.c_str());
        count(&OutboxCounts::damaged);
    }
}

void Outbox::Shared::write(OutboxLap lap) {
    const std::string dir = options.folder;
    if (dir.empty()) {
        pending.push_back({"", std::move(lap)});
        return;
    }
    const std::string path = dir + "/" + lapFileName(lap);
    const std::string bytes = encodeOutboxLap(lap);
    if ((::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) &&
        createOnce(path, bytes.data(), bytes.size())) {
        pending.push_back({path, std::move(lap)});
        return;
    }
    std::fprintf(stderr, "zuzu: %s cannot be written (%s); the lap is sent from memory only\n",
                 path.c_str(), std::strerror(errno));
    pending.push_back({"", std::move(lap)});
}

void Outbox::Shared::setAside(const Pending& p, const std::string& sentence) {
    std::fprintf(stderr, "zuzu: the board at %s refused %s: %s\n", options.board.c_str(),
                 describe(p.lap).c_str(), sentence.c_str());
    if (p.path.empty()) return;
    const std::string dir = options.folder + "/" + std::string(kRefusedFolder);
    const std::string name = p.path.substr(p.path.rfind('/') + 1);
    const std::string text = sentence + "\n";
    const std::string said =
        dir + "/" + name.substr(0, name.size() - kOutboxSuffix.size()) + ".txt";
    // The sentence first: a lap is never aside without the reason.
    if ((::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) &&
        createOnce(said, text.data(), text.size()) &&
        ::rename(p.path.c_str(), (dir + "/" + name).c_str()) == 0) {
        std::fprintf(stderr, "zuzu: it is kept in %s/%s, the reason beside it\n", dir.c_str(),
                     name.c_str());
        return;
    }
    std::fprintf(stderr, "zuzu: %s cannot be set aside (%s); it stays, and is sent again\n",
                 p.path.c_str(), std::strerror(errno));
}

Fate Outbox::Shared::send(const Pending& p) {
    BoardTimeouts t = options.timeouts;
    t.cancel = &cancel;
    const BoardReply reply = boardPostLap(options.board, p.lap.name, p.lap.replay, t);
    const Fate fate = fateOf(reply);
    retryAfter = reply.retryAfter;
    if (fate == Fate::Taken) {
        if (!p.path.empty()) ::unlink(p.path.c_str());
        count(&OutboxCounts::taken);
    } else if (fate == Fate::Refused) {
        setAside(p, boardSentence(options.board, reply));
        count(&OutboxCounts::refused);
    } else {
        if (!cancel.cancelled() && !(reply.answered() ? saidKept : saidUnreachable)) {
            (reply.answered() ? saidKept : saidUnreachable) = true;
            std::fprintf(stderr, "zuzu: %s; the laps not sent wait in %s/ for a later try\n",
                         reply.answered() ? ("the board at " + options.board + " answered " +
                                             std::to_string(reply.status) + " (" +
                                             boardSentence(options.board, reply) + ")")
                                                .c_str()
                                          : boardSentence(options.board, reply).c_str(),
                         options.folder.c_str());
        }
        count(&OutboxCounts::kept);
    }
    return fate;
}

void Outbox::Shared::run() {
    scan();
    constexpr Clock::time_point kNever = Clock::time_point::max();
    Clock::time_point nextTry = Clock::now();
    for (;;) {
        std::deque<OutboxLap> fresh;
        bool stop;
        {
            std::lock_guard lock(mutex);
            fresh.swap(handedOver);
            stop = stopping;
        }
        for (OutboxLap& lap : fresh) write(std::move(lap));
        if (!fresh.empty()) nextTry = Clock::now();
        if (stop) {
            const auto unsent = std::count_if(pending.begin(), pending.end(),
                                              [](const Pending& p) { return p.path.empty(); });
            if (unsent > 0)
                std::fprintf(stderr,
                             "zuzu: %d lap%s kept in memory only did not reach the board, and "
                             "%s lost\n",
                             int(unsent), unsent == 1 ? "" : "s", unsent == 1 ? "is" : "are");
            break;
        }
        if (Clock::now() >= nextTry) {
            nextTry = kNever;
            while (!pending.empty()) {
                {
                    std::lock_guard lock(mutex);
                    if (stopping || !handedOver.empty()) break;
                }
                if (send(pending.front()) == Fate::Kept) {
                    // Whatever kept this one keeps the rest: they wait with it.
                    const int seconds =
                        retryAfter > 0 ? std::min(retryAfter, 3600) : options.retrySeconds;
                    nextTry = Clock::now() + std::chrono::seconds(seconds);
                    break;
                }
                pending.erase(pending.begin());
            }
        }
        std::unique_lock lock(mutex);
        if (!handedOver.empty() || stopping) continue;
        waiting = true;
        settled.notify_all();
        const auto until = [&] { return stopping || !handedOver.empty(); };
        if (nextTry == kNever)
            wake.wait(lock, until);
        else
            wake.wait_until(lock, nextTry, until);
        waiting = false;
    }
    std::lock_guard lock(mutex);
    done = true;
    settled.notify_all();
}

Outbox::Outbox(OutboxOptions options) : shared_(std::make_shared<Shared>()) {
    shared_->options = std::move(options);
    thread_ = std::thread([s = shared_] { s->run(); });
}

Outbox::~Outbox() {
    stop(kOutboxFarewellMs);
}

void Outbox::queue(OutboxLap lap) {
    std::lock_guard lock(shared_->mutex);
    if (shared_->done) return;
    shared_->handedOver.push_back(std::move(lap));
    shared_->waiting = false;
    shared_->wake.notify_all();
}

bool Outbox::settle(int ms) {
    std::unique_lock lock(shared_->mutex);
    return shared_->settled.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return shared_->done || (shared_->waiting && shared_->handedOver.empty());
    });
}

void Outbox::stop(int ms) {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->wake.notify_all();
    }
    shared_->cancel.cancel();
    std::unique_lock lock(shared_->mutex);
    const bool ended = shared_->settled.wait_for(lock, std::chrono::milliseconds(ms),
                                                 [&] { return shared_->done; });
    lock.unlock();
    if (ended)
        thread_.join();
    else
        thread_.detach();
}

OutboxCounts Outbox::counts() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->counts;
}
