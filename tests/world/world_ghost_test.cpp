// SPDX-License-Identifier: GPL-3.0-or-later
// `ghost = world`: a whole headless game whose ghost is the course's record on a
// real zuzu-board on 127.0.0.1, checked by the game's own program executed
// again; with the board up, down, and serving a replay that fails the check.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "board/board_process.h"
#include "headless_game.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Three races on OVAL-1 whose cars stand apart at the frames looked at: the
// autopilot's from the start, and two that wait on the start line first.
const Replay& worldRecord() {
    return autopilotRace(1);
}
const Replay& olderRecord() {
    static const Replay r = recordRace(1, 0, false, 100);
    return r;
}
const Replay& localRecord() {
    static const Replay r = recordRace(1, 0, false, 300);
    return r;
}

// The older record with its first press of accelerate made one of brake: its
// points are no longer what the race gives.
Replay edited(Replay r) {
    for (ReplayKey& k : r.keys)
        if (k.byte == 72) {
            k.byte = 80;
            break;
        }
    return r;
}

constexpr uint32_t kLookedAt[] = {150, 400};

using Picture = std::vector<uint8_t>;

std::vector<Picture> pictures(const std::function<void(uint8_t*, uint32_t)>& draw) {
    std::vector<Picture> all;
    for (uint32_t frame : kLookedAt) {
        Picture p(640 * 480, 0);
        draw(p.data(), frame);
        all.push_back(std::move(p));
    }
    return all;
}

std::vector<Picture> picturesOf(const Replay* r) {
    return pictures([&](uint8_t* p, uint32_t f) {
        if (r) drawReplayCar(p, *r, f, kGhostColour);
    });
}

// A port on 127.0.0.1 that nothing listens on.
int closedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

// A board that takes the connection and never answers.
struct SilentBoard {
    SilentBoard() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 16);
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~SilentBoard() { ::close(fd); }
    int fd = -1, port = 0;
};

enum class BoardIs { Up, Down, ServingAFailingReplay };
enum class Cached { Nothing, Older, WorldRecord, OlderEdited, OlderOfAnotherCourse };
enum class Drawn { Nothing, WorldRecord, Older, Local };

struct Case {
    const char* name;
    BoardIs board;
    Cached cached;
    bool local;  // the course's own record race, oval.rpl
    Drawn drawn;
    Cached cachedAfter;
    bool toldOfAFailure;  // one line on standard error
};

std::vector<uint8_t> bytesOf(Cached c) {
    switch (c) {
        case Cached::Nothing:
            return {};
        case Cached::Older:
            return encodeReplay(olderRecord());
        case Cached::WorldRecord:
            return encodeReplay(worldRecord());
        case Cached::OlderEdited:
            return encodeReplay(edited(olderRecord()));
        case Cached::OlderOfAnotherCourse: {
            Replay r = olderRecord();
            r.trackChecksum ^= 1;
            return encodeReplay(r);
        }
    }
    return {};
}

const Replay* replayOf(Drawn d) {
    switch (d) {
        case Drawn::Nothing:
            return nullptr;
        case Drawn::WorldRecord:
            return &worldRecord();
        case Drawn::Older:
            return &olderRecord();
        case Drawn::Local:
            return &localRecord();
    }
    return nullptr;
}

class WorldGame : public HeadlessGame {
  protected:
    void SetUp() override {
        // Recorded first: recording starts the game's state afresh.
        (void)worldRecord(), (void)olderRecord(), (void)localRecord();
        HeadlessGame::SetUp();
        for (const auto& e : fs::directory_iterator(gameDir()))
            fs::copy_file(e.path(), e.path().filename());
        cache = (dir / "cache" / "zuzu" / "world-records").string();
    }
    void TearDown() override {
        setCourseChosenHook(nullptr, nullptr);
        HeadlessGame::TearDown();
    }

    static void chosen(int track, void* ghosts) {
        static_cast<WorldGhosts*>(ghosts)->courseChosen(track);
    }

    // One race on OVAL-1 with `ghost = world`, ended by Esc at its first frame:
    // what the ghost draws at the frames looked at. With `settle`, the game waits
    // at the sound question for the fetching to end, as a player who reads it does.
    std::vector<Picture> race(WorldGhosts::Options options, bool settle = true) {
        options.folder = cache;
        options.checker = ZUZU_GAME_BINARY;
        WorldGhosts world(options);
        ReplayKeeper keeper;
        keeper.setGhost(true);
        keeper.setGhostSource([&](const Replay& r) { return world.ghostFor(r); });
        setCourseChosenHook(chosen, &world);
        ReplayRecorder recorder(headless, keeper);
        headless.keys = {13, 'e', 'q', 27};
        std::vector<Picture> seen;
        headless.onKeyWait = [&] {
            if (settle && headless.keys.size() == 3) {
                EXPECT_TRUE(world.settle(60s));
            }
        };
        headless.onPause = [&](int ms) {
            if (ms != kFramePause || !headless.keyboardHandler() || !seen.empty()) return;
            raceStartedAt = std::chrono::steady_clock::now();
            seen = pictures([&](uint8_t* p, uint32_t f) { keeper.drawGhost(p, f); });
            headless.deliverKeyboardByte(1);
        };
        setPlatform(&recorder);
        chosenAt = std::chrono::steady_clock::now();
        EXPECT_EQ(play(), 0);
        setPlatform(&headless);
        source = world.source(1);
        return seen;
    }

    std::vector<uint8_t> cachedNow() const {
        const std::string path = cache + "/oval.rpl";
        return fs::exists(path) ? readFile(path) : std::vector<uint8_t>{};
    }

    std::string cache;
    WorldGhosts::Source source = WorldGhosts::Source::None;
    std::chrono::steady_clock::time_point chosenAt, raceStartedAt;
};

class WorldGhost : public WorldGame, public ::testing::WithParamInterface<Case> {};

TEST_P(WorldGhost, RacesTheRecordThatPassesTheCheck) {
    const Case& c = GetParam();
    std::unique_ptr<BoardProcess> board;
    WorldGhosts::Options options;
    if (c.board == BoardIs::Down) {
        options.board = "http://127.0.0.1:" + std::to_string(closedPort());
    } else {
        board = std::make_unique<BoardProcess>(
            std::vector<std::string>{"--db", "sqlite:" + dir.string() + "/board.sqlite"},
            dir.string() + "/board.log");
        ASSERT_GT(board->port, 0) << board->log();
        options.board = "http://127.0.0.1:" + std::to_string(board->port);
        const BoardReply sent =
            boardPostLap(options.board, "World", asBody(encodeReplay(worldRecord())));
        ASSERT_EQ(sent.status, 201) << sent.body << sent.failure;
    }
    if (c.board == BoardIs::ServingAFailingReplay) {
        // The stored lap's replay altered behind the board's back.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "board.sqlite").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE laps SET replay = ?", -1, &st, nullptr),
                  SQLITE_OK);
        const std::vector<uint8_t> bad = encodeReplay(edited(worldRecord()));
        sqlite3_bind_blob(st, 1, bad.data(), int(bad.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    if (c.cached != Cached::Nothing) {
        fs::create_directories(cache);
        writeFile(cache + "/oval.rpl", bytesOf(c.cached));
    }
    if (c.local) writeFile("oval.rpl", encodeReplay(localRecord()));

    testing::internal::CaptureStderr();
    const std::vector<Picture> seen = race(options);
    const std::string told = testing::internal::GetCapturedStderr();

    ASSERT_EQ(seen.size(), std::size(kLookedAt)) << "the race ran";
    EXPECT_TRUE(seen == picturesOf(replayOf(c.drawn))) << "the ghost drawn";
    EXPECT_TRUE(cachedNow() == bytesOf(c.cachedAfter)) << "the cache after";
    EXPECT_EQ(told.find("does not pass the check") != std::string::npos, c.toldOfAFailure) << told;
    const WorldGhosts::Source from = c.drawn == Drawn::WorldRecord ? WorldGhosts::Source::Board
                                     : c.drawn == Drawn::Older     ? WorldGhosts::Source::Cache
                                                                   : WorldGhosts::Source::None;
    EXPECT_EQ(source, from);
}

const Case kCases[] = {
    {"BoardUp", BoardIs::Up, Cached::Nothing, true, Drawn::WorldRecord, Cached::WorldRecord, false},
    {"BoardUpOverAnOlderCachedRecord", BoardIs::Up, Cached::Older, true, Drawn::WorldRecord,
     Cached::WorldRecord, false},
    {"BoardUpWithItsRecordCached", BoardIs::Up, Cached::WorldRecord, false, Drawn::WorldRecord,
     Cached::WorldRecord, false},
    {"BoardDownWithARecordCached", BoardIs::Down, Cached::Older, true, Drawn::Older, Cached::Older,
     false},
    {"BoardDownNothingCached", BoardIs::Down, Cached::Nothing, true, Drawn::Local, Cached::Nothing,
     false},
    {"BoardDownNothingAnywhere", BoardIs::Down, Cached::Nothing, false, Drawn::Nothing,
     Cached::Nothing, false},
    // A cached record that fails the check is no record: it goes.
    {"BoardDownCachedRecordFailsTheCheck", BoardIs::Down, Cached::OlderEdited, true, Drawn::Local,
     Cached::Nothing, false},
    // Of another version of the course: not raced, but kept for that course.
    {"BoardDownCachedRecordOfAnotherCourse", BoardIs::Down, Cached::OlderOfAnotherCourse, true,
     Drawn::Local, Cached::OlderOfAnotherCourse, false},
    {"BoardServesAFailingReplay", BoardIs::ServingAFailingReplay, Cached::Nothing, true,
     Drawn::Local, Cached::Nothing, true},
    {"BoardServesAFailingReplayOverACachedRecord", BoardIs::ServingAFailingReplay, Cached::Older,
     true, Drawn::Older, Cached::Older, true},
};

INSTANTIATE_TEST_SUITE_P(Boards, WorldGhost, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The table tells the races apart only if their cars stand apart.
TEST(WorldGhostRaces, StandApartAtTheFramesLookedAt) {
    const auto w = picturesOf(&worldRecord()), o = picturesOf(&olderRecord()),
               l = picturesOf(&localRecord());
    for (size_t i = 0; i < w.size(); ++i) {
        EXPECT_NE(w[i], o[i]);
        EXPECT_NE(w[i], l[i]);
        EXPECT_NE(o[i], l[i]);
        EXPECT_NE(w[i], Picture(640 * 480, 0));
    }
}

// A board that never answers holds the race back no longer than the short
// wait, and the game's end not at all: the race takes what is at hand.
TEST_F(WorldGame, NeitherTheRaceNorTheEndWaitsForABoardThatNeverAnswers) {
    SilentBoard silent;
    writeFile("oval.rpl", encodeReplay(localRecord()));
    WorldGhosts::Options options;
    options.board = "http://127.0.0.1:" + std::to_string(silent.port);
    options.connectMs = 60000;
    options.readMs = 60000;
    options.raceWait = 500ms;
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Picture> seen = race(options, false);
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_TRUE(seen == picturesOf(&localRecord())) << "the course's own record race";
    EXPECT_GE(raceStartedAt - chosenAt, 400ms) << "it waited for the board";
    EXPECT_LT(raceStartedAt - chosenAt, 10s) << "but not for long";
    EXPECT_LT(ended - start, 20s) << "and the game's end did not wait for it";
}

}  // namespace
