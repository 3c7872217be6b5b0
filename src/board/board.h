// SPDX-License-Identifier: GPL-3.0-or-later
// The world board: a table of laps per course in which every lap was driven
// again on the game's own code before it was believed.
//
// A submission is a replay file as the game keeps it. The board decodes it,
// checks that its course is one of the twelve it ships, runs the race again on
// a quiet platform and compares everything the recording says came of it, and
// then checks that the recorded clock readings, which the race takes as inputs
// and so could have been edited, give no lap shorter than its frames allow.
// Only then is the lap stored, and the answer goes out once it is committed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/child_process.h"
#include "platform/platform.h"
#include "replay/replay.h"

// 4 bytes of car point a frame: some half an hour of racing.
constexpr size_t kBoardMaxBody = 2u << 20;
constexpr int kBoardNameMax = 15;
// The game shows a course's first twenty.
constexpr int kBoardTableRows = 20;

// --- names ---

// A player's name in UTF-8 as it is stored: code page 437, 1 to 15 characters.
// False with a sentence in `error` for anything else.
bool boardName(std::string_view utf8, std::string& cp437, std::string& error);

// --- courses and verification ---

struct BoardCourse {
    uint32_t crc = 0;
    uint32_t size = 0;
};

// The twelve course files the board believes laps on, by checksum and size, and
// a private copy of them that the races run again on: the game opens its files
// for writing too, and the installed ones are not the board's to write.
struct BoardCourses {
    BoardCourses() = default;
    BoardCourses(const BoardCourses&) = delete;
    BoardCourses& operator=(const BoardCourses&) = delete;
    ~BoardCourses();
    std::string dir;         // the copy, removed with this when it is ours
    BoardCourse course[13];  // 1..12
    int lock = -1;           // held while the copy is in use
};

// Reads the twelve track files in `dir` and copies them into a private folder
// under $TMPDIR; false with a sentence when one cannot be read or copied.
// Copies that earlier boards left behind (ended by kill -9) are removed first.
bool loadBoardCourses(const std::string& dir, BoardCourses& courses, std::string& error);
// The copies of boards that have ended, in `tmp`: a copy is held locked by its
// board while it runs, and only a copy that holds nothing but the courses is
// removed. How many were.
int removeStaleCourseCopies(const std::string& tmp);

struct Verdict {
    bool believed = false;
    std::string error;  // why not, one sentence
    int course = 0;
    int32_t hundredths = 0;  // the best lap
    int16_t topSpeed = 0;
    // Ran past its time: the board was too busy to tell, which says nothing of
    // the lap, so it is asked for again later rather than refused.
    bool late = false;
};

// What the frames of a lap take at least: 3 ms each, and the lap beep's 50 ms
// for every lap after the first (its pause is timed with the next lap).
int32_t lapFloorMs(int lap, uint32_t frames);
// Whether a lap's clock time of `hundredths` can be what its frames took. The
// clock has one hundredth's resolution, so a lap may read up to just under one
// hundredth short.
bool clockAgrees(int32_t hundredths, int32_t floorMs);

// The cheap checks, done before any race is run: the file decodes and names one
// of the board's courses as it is.
bool screenReplay(const uint8_t* data, size_t size, const BoardCourses& courses, Replay& r,
                  std::string& error);

// The checks a submission meets before any race is run: its name, then its
// replay's. False with the sentence of the first it fails.
bool screenSubmission(std::string_view name, const uint8_t* data, size_t size,
                      const BoardCourses& courses, std::string& cp437, Replay& r,
                      std::string& error);

// A whole decimal number within [low, high] as a request writes one (a course, a
// lap's id, a limit), or nothing.
std::optional<int64_t> boardNumber(std::string_view s, int64_t low, int64_t high);

// The whole judgement of one replay. Runs the race on `quiet` with the game's
// global state (so one at a time in a process) from the course files' folder.
Verdict verifyReplay(const uint8_t* data, size_t size, const BoardCourses& courses,
                     Platform& quiet);

// Verifications run in processes of their own, freshly executed ones of the
// board's program, each kept for race after race: the race runs on the game's
// global state, and a replay that makes it crash or run on reaches nothing of
// the server's. The private first argument that starts that mode; the process
// reads replays on standard input as a LiveChild's questions and answers each
// with its verdict's line.
constexpr const char* kVerifierMode = "--verify-child";
// The command line (argv) of a verifier for a board of `courses`.
std::vector<std::string> verifierCommand(const BoardCourses& courses);
// The verifier's side of it: the board's process id and its courses (not owned:
// the board removes them). False when the command line is not one of ours.
bool verifierArguments(int argc, char** argv, int& parent, BoardCourses& courses);
std::string verdictLine(const Verdict& v);
Verdict verdictFromLine(const std::string& line);

// One verifier process of `program`, started at the first replay and started
// again after one that crashed it or ran past its time. For one thread.
class Verifier {
  public:
    Verifier(const std::string& program, const BoardCourses& courses);
    // Ended after `seconds` (a late verdict).
    Verdict verify(const std::vector<uint8_t>& replay, double seconds);
    // The verifier at work or waiting, or -1.
    pid_t process() const { return child_.pid(); }

  private:
    LiveChild child_;
};
// One verification in a fresh verifier.
Verdict verifyInProcess(const std::vector<uint8_t>& replay, const std::string& program,
                        const BoardCourses& courses, double seconds);

// --- storage ---

struct BoardLap {
    int64_t id = 0;
    int course = 0;
    std::string name;  // code page 437
    int32_t hundredths = 0;
    int16_t topSpeed = 0;
    std::string submitted;  // UTC, 2026-12-24T18:00:00Z
    std::string sha256;     // of the replay, lower-case hex
    int64_t place = 0;      // 1 = the course's record
};

struct NewLap {
    int course = 0;
    std::string name;
    int32_t hundredths = 0;
    int16_t topSpeed = 0;
    std::string submitted;
    std::string sha256;
    std::vector<uint8_t> replay;
};

// Which of a course's tables a page was read from: the course's count of
// changes, and the database that counted them, since one dropped and made anew
// under a running board counts from 0 again.
struct Generation {
    int64_t changes = -1;
    uint64_t database = 0;
    bool operator==(const Generation&) const = default;
};

struct FirstLaps {
    Generation generation;  // now
    bool changed = false;   // from the one asked about; only then are `laps` read
    std::vector<BoardLap> laps;
};

// One store at a time behind this. Every method may be called from any thread;
// failures of the database itself are thrown as StoreError.
class LapStore {
  public:
    virtual ~LapStore() = default;
    // Stores the lap unless a replay with its digest is there; either way returns
    // the stored lap, its place as of now, and whether it was there before. The
    // lap is committed when this returns.
    virtual BoardLap add(const NewLap& lap, bool& existed) = 0;
    virtual std::optional<BoardLap> findDigest(const std::string& sha256) = 0;
    virtual std::optional<BoardLap> lap(int64_t id) = 0;
    virtual std::optional<std::vector<uint8_t>> replay(int64_t id) = 0;
    // Laps of a course in place order, from place offset + 1.
    virtual std::vector<BoardLap> laps(int course, int limit, int64_t offset) = 0;
    virtual int64_t count(int course) = 0;
    // A course's generation now and, unless that is still `known`, its first
    // `limit` laps read as one with it: a board's kept page is checked with one
    // small query, and a stale one read again at once. The generation's count
    // grows with every change to the course's laps, whoever makes it (another
    // board over the same database, `remove`, or SQL by hand: the database's own
    // triggers count them).
    virtual FirstLaps firstLaps(int course, int limit, const Generation& known) = 0;
    virtual bool remove(int64_t id) = 0;
    // Every lap with its replay, in id order, for the database's own check.
    virtual void each(const std::function<void(const BoardLap&, const std::vector<uint8_t>&)>&) = 0;
    // The engine's own integrity check; empty when it passes.
    virtual std::string integrity() = 0;
    virtual std::string describe() const = 0;
};

struct StoreError {
    std::string what;
};

constexpr int kBoardSchemaVersion = 2;

// "sqlite:PATH" or "postgresql://..." (or "postgres://..."). Creates or migrates
// the schema. Null with a sentence in `error` when it cannot.
std::unique_ptr<LapStore> openStore(const std::string& db, std::string& error);
// Whether a PostgreSQL URI holds a password (user:password@ or ?password=),
// which any user of the machine can read in the process list.
bool uriHoldsPassword(std::string_view db);
std::unique_ptr<LapStore> openSqliteStore(const std::string& path, std::string& error);
std::unique_ptr<LapStore> openPostgresStore(const std::string& conninfo, std::string& error);

// The database's own check, then every replay against its row: the digest,
// the course and the lap time. Sentences about what is wrong; none when sound.
std::vector<std::string> checkStore(LapStore& store);

// What the engines share: the schema, one step per version, and the queries.
// Values are marked `?`, bound in order.
enum class SchemaEngine { Sqlite, Postgres };
std::vector<std::string> schemaSteps(SchemaEngine engine, int version);
constexpr const char* kLapColumns =
    "SELECT id, course, name, hundredths, top_speed, submitted, sha256";
// Below every faster lap and every equal one stored before it.
constexpr const char* kPlaceQuery =
    "SELECT COUNT(*) + 1 FROM laps WHERE course = ? AND (hundredths < ? OR "
    "(hundredths = ? AND id < ?))";

// A store's idle connections, each lent to one call at a time and opened when
// none is idle.
template <class Handle>
class ConnectionPool {
  public:
    ConnectionPool(std::function<Handle()> open, std::function<void(Handle)> close)
        : open_(std::move(open)), close_(std::move(close)) {}
    ~ConnectionPool() {
        for (Handle h : idle_) close_(h);
    }
    class Lease {
      public:
        explicit Lease(ConnectionPool& pool) : pool_(pool) {
            {
                std::lock_guard lock(pool_.mutex_);
                if (!pool_.idle_.empty()) {
                    handle = pool_.idle_.back();
                    pool_.idle_.pop_back();
                    return;
                }
            }
            handle = pool_.open_();
        }
        ~Lease() {
            std::lock_guard lock(pool_.mutex_);
            pool_.idle_.push_back(handle);
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Handle handle;

      private:
        ConnectionPool& pool_;
    };

  private:
    std::function<Handle()> open_;
    std::function<void(Handle)> close_;
    std::mutex mutex_;
    std::vector<Handle> idle_;
};

std::string sha256Hex(const uint8_t* data, size_t size);
// Now, as the board writes it: 2026-12-24T18:00:00Z.
std::string utcNow();

// --- the server ---

struct BoardOptions {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string webDir;         // served at /play/ when set
    int workers = 0;            // verifications at once; 0 = the machine's cores
    int queue = 0;              // verifications waiting at most; 0 = 4 per worker
    double ratePerSecond = 1;   // submissions a second for one address, steady
    double burst = 20;          // and at once
    double verifySeconds = 20;  // a verification running longer is given up
    // The program verifications run in (kVerifierMode): this one by default.
    std::string verifier = "/proc/self/exe";
    int threads = 0;  // HTTP threads; 0 = workers + queue + 8
    bool log = true;  // a line a request on standard error
};

// Runs the board until stopBoard() (from any thread or a signal handler's
// thread) and the requests in flight are answered. Calls `listening` with the
// port once bound. False with a sentence when it cannot listen.
bool runBoard(const BoardOptions& options, LapStore& store, const BoardCourses& courses,
              const std::function<void(int port)>& listening, std::string& error);
void stopBoard();

// The page at /: the twelve tables as the menu shows them, drawn on the server,
// readable with scripts off.
std::string boardPage(LapStore& store);
