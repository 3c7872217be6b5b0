// SPDX-License-Identifier: GPL-3.0-or-later
// The outbox's life against the real zuzu-board on 127.0.0.1 with SQLite: a lap
// taken is removed, one the board refused is set aside with its sentence, one
// that could not be sent stays and goes on the next start, and a file cut short
// is named and left alone.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "board/board_process.h"
#include "board/recorded_races.h"
#include "permission_obstacle.h"
#include "world/free_port.h"
#include "world/world.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code e;
    for (const auto& f : fs::directory_iterator(dir, e))
        if (f.is_regular_file()) out.push_back(f.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct TempDir {
    TempDir() {
        char tmpl[] = "/tmp/zuzu-outbox-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

std::string url(int port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

// The names on the board's table of a course.
std::vector<std::string> namesOnBoard(int port, int course) {
    const BoardReply r = boardGet(url(port), "/api/v1/courses/" + std::to_string(course) + "/laps");
    std::vector<std::string> out;
    const nlohmann::json j = boardJson(r);
    EXPECT_TRUE(j.is_array()) << r.status << " " << r.body;
    if (j.is_array())
        for (const auto& lap : j) out.push_back(lap.value("name", ""));
    return out;
}

enum class Board { Up, Down, Busy, Limited };

struct LifeCase {
    const char* what;
    Board board;
    std::function<std::vector<uint8_t>()> lap;
    std::string name;
    // After the first start.
    bool waits;        // still in the outbox
    bool setAside;     // in outbox/refused, with the board's sentence beside it
    std::string said;  // in the one line on standard error; empty: no line
};

void PrintTo(const LifeCase& c, std::ostream* os) {
    *os << c.what;
}

std::vector<uint8_t> fastClock() {
    // Laps 2 and 3 three seconds faster by the clock than their frames allow.
    Replay fast = autopilotRace(1);
    for (size_t i = 3; i < fast.clock.size(); ++i) shiftReading(fast.clock[i], -300);
    return mended(fast);
}

class OutboxLife : public ::testing::TestWithParam<LifeCase> {};

TEST_P(OutboxLife, TakenRemovedRefusedSetAsideTheRestSentNextTime) {
    const LifeCase& c = GetParam();
    TempDir dir;
    const std::string folder = dir.path + "/outbox";
    BoardProcess up({"--db", "sqlite:" + dir.path + "/board.sqlite"}, dir.path + "/board.log");
    ASSERT_GT(up.port, 0) << up.log();
    std::optional<BoardProcess> limited;
    std::string board = url(up.port);
    const std::vector<uint8_t> bytes = c.lap();
    const std::string body(bytes.begin(), bytes.end());
    if (c.board == Board::Down) board = url(closedPort());
    if (c.board == Board::Busy) {
        // No verification is over within a microsecond: every lap is answered
        // 503, the board too busy to run it again.
        limited.emplace(std::vector<std::string>{"--db", "sqlite:" + dir.path + "/b.sqlite",
                                                 "--verify-seconds", "0.000001"},
                        dir.path + "/busy.log");
        board = url(limited->port);
    }
    if (c.board == Board::Limited) {
        // One lap at once and one in some seventeen minutes: the burst's one
        // goes by hand, so the outbox's comes too soon.
        limited.emplace(std::vector<std::string>{"--db", "sqlite:" + dir.path + "/l.sqlite",
                                                 "--burst", "1", "--rate", "0.001"},
                        dir.path + "/limited.log");
        board = url(limited->port);
        ASSERT_EQ(boardPostLap(board, "Early", asBody(autopilotBytes(6))).status, 201);
    }

    testing::internal::CaptureStderr();
    OutboxCounts counts;
    {
        Outbox outbox({board, folder});
        outbox.queue({c.name, body});
        ASSERT_TRUE(outbox.settle(60000));
        counts = outbox.counts();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    std::printf("%s", said.c_str());
    const std::vector<std::string> waiting = filesIn(folder);
    const std::vector<std::string> aside = filesIn(folder + "/refused");
    EXPECT_EQ(waiting.size(), c.waits ? 1u : 0u) << said;
    if (c.setAside) {
        ASSERT_EQ(aside.size(), 2u) << said;
        const std::string lap = aside[0], why = aside[1];
        EXPECT_EQ(lap.substr(lap.size() - 4), ".lap");
        EXPECT_EQ(why, lap.substr(0, lap.size() - 4) + ".txt");
        EXPECT_NE(readFile(folder + "/refused/" + why).find(c.said), std::string::npos);
        // The lap set aside is the lap queued, whole.
        OutboxLap back;
        std::string error;
        ASSERT_TRUE(decodeOutboxLap(readFile(folder + "/refused/" + lap), back, error)) << error;
        EXPECT_EQ(back.replay, body);
        EXPECT_EQ(back.name, c.name);
        EXPECT_EQ(counts.refused, 1);
    } else {
        EXPECT_TRUE(aside.empty());
    }
    if (c.said.empty()) {
        EXPECT_EQ(said, "");
    } else {
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.setAside ? 2 : 1) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
    const bool taken = !c.waits && !c.setAside;
    EXPECT_EQ(counts.taken, taken ? 1 : 0);
    const auto names = namesOnBoard(up.port, 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), c.name), taken ? 1 : 0);
    if (!c.waits) return;

    // The next start, with the board up: the lap that waited goes, once.
    EXPECT_EQ(counts.kept, 1);
    testing::internal::CaptureStderr();
    {
        Outbox again({url(up.port), folder});
        ASSERT_TRUE(again.settle(60000));
        EXPECT_EQ(again.counts().taken, 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(filesIn(folder).empty());
    const auto after = namesOnBoard(up.port, 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), c.name), 1);
}

INSTANTIATE_TEST_SUITE_P(
    World, OutboxLife,
    ::testing::Values(
        LifeCase{"Taken", Board::Up, [] { return autopilotBytes(1); }, "Pilot", false, false, ""},
        LifeCase{"RefusedForItsClock", Board::Up, fastClock, "Pilot", false, true, "by its clock"},
        LifeCase{"RefusedForItsName", Board::Up, [] { return autopilotBytes(1); },
                 "abcdefghijklmnop", false, true, "longer than 15"},
        LifeCase{"NoNetwork", Board::Down, [] { return autopilotBytes(1); }, "Pilot", true, false,
                 "cannot be reached"},
        LifeCase{"Busy503", Board::Busy, [] { return autopilotBytes(1); }, "Pilot", true, false,
                 "answered 503"},
        LifeCase{"TooMany429", Board::Limited, [] { return autopilotBytes(1); }, "Pilot", true,
                 false, "answered 429"}),
    [](const auto& info) { return std::string(info.param.what); });

// The board holds the race already (an earlier try whose answer was lost): it
// answers 200 with the lap's place, and the outbox lets the lap go.
TEST(Outbox, ALapTheBoardHasAlreadyGoes) {
    TempDir dir;
    BoardProcess up({"--db", "sqlite:" + dir.path + "/board.sqlite"}, dir.path + "/board.log");
    ASSERT_GT(up.port, 0) << up.log();
    const std::string body = asBody(autopilotBytes(1));
    ASSERT_EQ(boardPostLap(url(up.port), "Pilot", body).status, 201);
    Outbox outbox({url(up.port), dir.path + "/outbox"});
    outbox.queue({"Pilot", body});
    ASSERT_TRUE(outbox.settle(60000));
    EXPECT_EQ(outbox.counts().taken, 1);
    EXPECT_TRUE(filesIn(dir.path + "/outbox").empty());
    EXPECT_EQ(namesOnBoard(up.port, 1), std::vector<std::string>{"Pilot"});
}

// What a game stopped mid-write leaves: its temporary file, or a lap file cut
// short. Each is named once, never sent, and left there; the whole lap beside
// them goes.
TEST(Outbox, AHalfWrittenLapIsNamedAndLeftAlone) {
    TempDir dir;
    const std::string folder = dir.path + "/outbox";
    fs::create_directory(folder);
    const std::string whole = encodeOutboxLap({"Whole", asBody(autopilotBytes(1))});
    const std::string cut = encodeOutboxLap({"Cut", asBody(autopilotBytes(4))});
    const std::string partly = encodeOutboxLap({"Temp", asBody(autopilotBytes(6))});
    std::ofstream(folder + "/20261224-200000-oval-00000001.lap", std::ios::binary) << whole;
    std::ofstream(folder + "/20261224-200001-kasikko-00000002.lap", std::ios::binary)
        << cut.substr(0, cut.size() - 1000);
    std::ofstream(folder + "/.zuzu-tmp-20261224-200002-banana-00000003.lap.x1y2z3",
                  std::ios::binary)
        << partly.substr(0, partly.size() / 2);
    const auto before = filesIn(folder);

    BoardProcess up({"--db", "sqlite:" + dir.path + "/board.sqlite"}, dir.path + "/board.log");
    ASSERT_GT(up.port, 0) << up.log();
    testing::internal::CaptureStderr();
    OutboxCounts counts;
    {
        Outbox outbox({url(up.port), folder});
        ASSERT_TRUE(outbox.settle(60000));
        counts = outbox.counts();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(counts.taken, 1);
    EXPECT_EQ(counts.damaged, 2);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    EXPECT_NE(said.find("kasikko-00000002.lap is no whole lap"), std::string::npos) << said;
    EXPECT_NE(said.find(".zuzu-tmp-20261224-200002-banana-00000003.lap.x1y2z3 is a lap half "
                        "written"),
              std::string::npos)
        << said;
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{before[0], before[2]}));
    EXPECT_EQ(namesOnBoard(up.port, 1), std::vector<std::string>{"Whole"});
    EXPECT_TRUE(namesOnBoard(up.port, 4).empty());
    EXPECT_TRUE(namesOnBoard(up.port, 6).empty());
}

// Where the lap cannot be kept on disk, it is sent from memory: a folder that
// takes no new file says so in a line and the lap still goes; with the records
// in memory only, a lap still unsent at the end is named as lost.
TEST(Outbox, ALapThatCannotBeKeptIsSentFromMemory) {
    TempDir dir;
    BoardProcess up({"--db", "sqlite:" + dir.path + "/board.sqlite"}, dir.path + "/board.log");
    ASSERT_GT(up.port, 0) << up.log();
    const std::string locked = dir.path + "/locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string said = dir.path + "/said.txt";
    const std::string body = asBody(autopilotBytes(1));
    const int code = inChildObeyingFileModes([&] {
        dup2(open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        Outbox outbox({url(up.port), locked + "/outbox"});
        outbox.queue({"Pilot", body});
        return outbox.settle(60000) && outbox.counts().taken == 1 ? 0 : 1;
    });
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(code, 0) << readFile(said);
    EXPECT_NE(readFile(said).find(
                  "cannot be written (Permission denied); the lap is sent from memory only"),
              std::string::npos)
        << readFile(said);
    EXPECT_EQ(namesOnBoard(up.port, 1), std::vector<std::string>{"Pilot"});

    testing::internal::CaptureStderr();
    {
        Outbox memory({url(closedPort()), ""});
        memory.queue({"Pilot", body});
        ASSERT_TRUE(memory.settle(60000));
        EXPECT_EQ(memory.counts().kept, 1);
    }
    const std::string lost = testing::internal::GetCapturedStderr();
    EXPECT_NE(lost.find("1 lap kept in memory only did not reach the board, and is lost"),
              std::string::npos)
        << lost;
}

// A board that takes the connection and never answers: the game's end waits
// for it a second at most, and the lap stays for the next start.
TEST(Outbox, TheEndDoesNotWaitForABoardThatHangs) {
    TempDir dir;
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(s, 4), 0);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    const std::string folder = dir.path + "/outbox";
    auto outbox = std::make_unique<Outbox>(OutboxOptions{url(ntohs(a.sin_port)), folder});
    outbox->queue({"Pilot", asBody(autopilotBytes(1))});
    // The lap is written before it is sent.
    for (int i = 0; i < 500 && filesIn(folder).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    outbox->stop(kOutboxFarewellMs);
    const auto took = std::chrono::steady_clock::now() - start;
    // Cut short, not waited out: the try has ended, and left its lap.
    EXPECT_EQ(outbox->counts().kept, 1);
    EXPECT_LT(took, std::chrono::seconds(5));
    outbox.reset();
    std::printf("the end waited %lld ms for a board that never answers\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(filesIn(folder).size(), 1u);
    close(s);
}

}  // namespace
