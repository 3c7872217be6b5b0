// SPDX-License-Identifier: GPL-3.0-or-later
// The game's side of the world board: talking to a board over HTTP, the
// outbox, which keeps every lap placed here until the board has it, and the
// board's records raced as ghosts.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "records/records.h"
#include "replay/replay.h"
#include "track/track.h"

// --- talking to a board ---

// Cuts requests short from another thread: cancel() ends every request in
// flight under it at once, and every later one before it starts.
class BoardCancel {
  public:
    BoardCancel();
    ~BoardCancel();
    BoardCancel(const BoardCancel&) = delete;
    BoardCancel& operator=(const BoardCancel&) = delete;
    void cancel();
    bool cancelled() const;

    struct State;
    State& state() { return *state_; }

  private:
    State* state_;
};

// How long a request may wait: to connect, and for each read of the answer
// (the board runs a race again before it answers a lap, so reads wait longer);
// and what may cut it short.
struct BoardTimeouts {
    int connectMs = 5000;
    int readMs = 60000;
    BoardCancel* cancel = nullptr;
};

// The most a board's answer may hold; more is refused unread. A replay is at
// most 2 MiB on the board.
constexpr size_t kBoardAnswerMax = 4u << 20;

struct BoardReply {
    int status = 0;       // 0: no answer came
    std::string body;     // as it came, at most kBoardAnswerMax bytes
    std::string failure;  // why no answer came
    int retryAfter = 0;   // seconds, when the board said so
    bool answered() const { return status != 0; }
};

// Every request refuses an address isBoardAddress (settings.h) does not take.

// GET of `target` (a path with its query, "/api/v1/courses/1/laps?limit=1")
// below the board's address.
BoardReply boardGet(const std::string& board, const std::string& target,
                    const BoardTimeouts& timeouts = {});

// Sends a replay file's bytes as a lap under `name` (UTF-8).
BoardReply boardPostLap(const std::string& board, std::string_view name, const std::string& replay,
                        const BoardTimeouts& timeouts = {});

// The reply's body as JSON; a discarded value when it is none.
nlohmann::json boardJson(const BoardReply& reply);

// What the board said of a request it did not answer with what was asked: its
// own sentence when it gave one, else what happened, for one line of output.
std::string boardSentence(const std::string& board, const BoardReply& reply);

// --- the outbox ---

// Every lap placed in a course's own table, while a board is set, waits here,
// beside the replays, one file a lap, until the board has taken it. A lap the
// board refused goes into kRefusedFolder with the board's sentence beside it.
//
// A lap's file, `<stem>-<date>-<time>-<crc>.lap`, holds
//   "zuzu-lap 1\n", "name " and the name in UTF-8, "\n", then the replay file
// whole. The replay ends in its own checksum, so a file cut short anywhere reads
// as no lap: it is named, never sent, and left where it is.
constexpr std::string_view kOutboxFolder = "outbox";
constexpr std::string_view kRefusedFolder = "refused";  // inside the outbox
constexpr std::string_view kOutboxSuffix = ".lap";

// The longest the game's end waits for a request in flight.
constexpr int kOutboxFarewellMs = 1000;

struct OutboxLap {
    std::string name;    // UTF-8
    std::string replay;  // the replay file's bytes
};

std::string encodeOutboxLap(const OutboxLap& lap);
// False with a sentence for anything but a whole lap file.
bool decodeOutboxLap(std::string_view bytes, OutboxLap& out, std::string& error);

struct OutboxOptions {
    OutboxOptions() = default;
    OutboxOptions(std::string toBoard, std::string inFolder)
        : board(std::move(toBoard)), folder(std::move(inFolder)) {}

    std::string board;
    // Empty: the laps are kept in memory only, as the records are when the play
    // folder cannot be written.
    std::string folder{kOutboxFolder};
    BoardTimeouts timeouts;  // its cancel is the outbox's own
    // How long a lap that could not be sent waits before the next try, when the
    // board did not say (Retry-After).
    int retrySeconds = 120;
};

// What the sender has done, for the tests.
struct OutboxCounts {
    int taken = 0;    // answered 201, or 200: the board had it already
    int refused = 0;  // moved aside
    int kept = 0;     // tries that left their lap waiting
    int damaged = 0;  // files that are no whole lap, named
};

// Sends the laps of the folder to the board in a thread of its own, from its
// start, and every lap queued after. Nothing of it runs in the caller's thread
// but the hand-over: no file, no network.
class Outbox {
  public:
    explicit Outbox(OutboxOptions options);
    // Stops within kOutboxFarewellMs: see stop().
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Hands a lap over to be written into the folder and sent. Returns at once.
    void queue(OutboxLap lap);
    // Waits until every lap handed over is written, and every lap has been tried
    // since it was (or the start's were); false when `ms` ran out first.
    bool settle(int ms);
    // Cuts a request in flight short, writes the laps handed over that are not
    // written yet, and ends the thread. The thread is left to end by itself
    // when that takes longer than `ms`: a lap it had not written yet is lost,
    // and its half-written file named on the next start.
    void stop(int ms);
    OutboxCounts counts() const;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// Joins the outbox to the race's replay hooks: a race whose best lap was placed
// in the course's own table is queued under `name`, or, when it is empty, under
// the name typed at the name entry. Every call goes on to `inner` as well.
class OutboxHooks : public ReplayHooks {
  public:
    OutboxHooks(ReplayHooks& inner, Outbox& outbox, std::string name);
    void raceStarted(Replay& r) override;
    ReplayPoint carPoint() override { return inner_.carPoint(); }
    void raceEnded(Replay& r) override { inner_.raceEnded(r); }
    void recorded(const Replay& r) override;
    void idle() override;

  private:
    ReplayHooks& inner_;
    Outbox& outbox_;
    std::string name_;
    std::optional<Replay> candidate_;
    Placing placingBefore_{};
};

// --- the board's records as ghosts ---

// Where the world records raced as ghosts are kept between runs:
// $XDG_CACHE_HOME/zuzu/world-records, else ~/.cache/zuzu/world-records. A value
// that is empty or not an absolute path does not count; empty when neither
// gives a folder.
std::string worldRecordFolder(const char* xdgCacheHome, const char* home);

// With `ghost = world`: the course's best lap on the board, fetched in the
// background as soon as the course is chosen, checked as zuzu-replay check
// checks it, in a freshly executed process of the game's own program, and only
// then raced against and kept in the cache folder as `<stem>.rpl`. Without the
// board, the record kept there, once it has passed the same check against the
// course as it is now. A race never waits for any of it longer than
// `raceWait`: it takes what has passed by then, and with nothing the keeper
// falls back to the course's own record race.
class WorldGhosts {
  public:
    struct Options {
        std::string board;   // empty: the cache folder only
        std::string folder;  // the cache; empty: nothing kept
        // The program executed to check a replay (kReplayCheckMode).
        std::string checker;
        std::chrono::milliseconds checkBudget{20000};
        std::chrono::milliseconds raceWait{1000};
        int connectMs = 3000;
        int readMs = 10000;
    };
    enum class Source { None, Cache, Board };

    explicit WorldGhosts(Options options);
    // Ends a fetch or a check under way at once.
    ~WorldGhosts();
    WorldGhosts(const WorldGhosts&) = delete;
    WorldGhosts& operator=(const WorldGhosts&) = delete;

    // The course has been chosen: its world record is looked for. Returns at
    // once; the course file is read here, as the game reads it.
    void courseChosen(int track);
    // At a race's start: the checked world record of its course as it is now,
    // waiting for what is under way at most `raceWait`; none when there is none.
    std::optional<Replay> ghostFor(const Replay& race);
    // Waits at most `wait` until everything asked for is done; whether it is.
    bool settle(std::chrono::milliseconds wait);
    // Where the ghost of the course's next race comes from.
    Source source(int track);

  private:
    struct Job {
        int track;
        std::vector<uint8_t> course;
    };
    struct AtHand {
        Replay replay;
        std::vector<uint8_t> bytes;
        Source source = Source::None;
    };
    void work();
    void fetch(const Job& job);
    ReplayCheck check(const std::vector<uint8_t>& replay, const Job& job);
    void keep(int track, std::vector<uint8_t> bytes, Replay r, Source source);

    Options options_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Job> jobs_;
    int pending_[kTrackCount + 1] = {};
    std::optional<AtHand> atHand_[kTrackCount + 1];
    bool ending_ = false;
    std::atomic<bool> stop_{false};
    BoardCancel cancel_;
    std::thread worker_;
};
