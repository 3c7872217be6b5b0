// SPDX-License-Identifier: GPL-3.0-or-later
// The board end to end: the real zuzu-board on 127.0.0.1, over HTTP, on both
// engines; its limits, its signals, and its commands on the database.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "board_process.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kReplayType = "application/octet-stream";

// The autopilot's race on OVAL-1 with the second lap's clock made slower by
// `hundredths`: a believed lap of its own, slower by as much.
std::vector<uint8_t> slowerOval(int hundredths) {
    Replay r = autopilotRace(1);
    for (size_t i = 3; i < r.clock.size(); ++i) shiftReading(r.clock[i], hundredths);
    return mended(r);
}

class Api : public EngineTest {
  protected:
    BoardProcess start(std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--db", url()});
        return BoardProcess(args, dir + "/board.log");
    }

    static httplib::Result submit(ApiClient& c, const std::vector<uint8_t>& replay,
                                  const std::string& name = "Pilot") {
        return c.Post(("/api/v1/laps?name=" + urlEncoded(name)).c_str(), asBody(replay),
                      kReplayType);
    }
};

json body(const httplib::Result& r) {
    return json::parse(r->body);
}

TEST_P(Api, ALapIsBelievedPlacedAndReadBack) {
    BoardProcess board = start();
    ASSERT_GT(board.port, 0) << board.log();
    ApiClient c = board.client();
    const int32_t best = replayBestLap(autopilotRace(1));

    auto first = submit(c, autopilotBytes(1), "<b>Päivi</b>");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 201) << first->body;
    const json a = body(first);
    EXPECT_EQ(a["course"], 1);
    EXPECT_EQ(a["place"], 1);
    EXPECT_EQ(a["hundredths"], best);
    EXPECT_EQ(a["name"], "<b>Päivi</b>");

    // The same lap time without sound: a tie, placed below.
    auto tie = submit(c, encodeReplay(recordRace(1, 0, true)), "Quiet");
    ASSERT_EQ(tie->status, 201) << tie->body;
    EXPECT_EQ(body(tie)["hundredths"], best);
    EXPECT_EQ(body(tie)["place"], 2);
    auto slower = submit(c, slowerOval(250), "Slow");
    ASSERT_EQ(slower->status, 201) << slower->body;
    EXPECT_EQ(body(slower)["place"], 3);
    EXPECT_GE(body(slower)["hundredths"].get<int32_t>(), best);

    // The first replay again, under another name: the first one's place.
    auto again = submit(c, autopilotBytes(1), "Thief");
    ASSERT_EQ(again->status, 200) << again->body;
    EXPECT_EQ(body(again)["id"], a["id"]);
    EXPECT_EQ(body(again)["name"], "<b>Päivi</b>");
    EXPECT_EQ(body(again)["place"], 1);

    auto table = c.Get("/api/v1/courses/1/laps");
    ASSERT_EQ(table->status, 200);
    const json laps = body(table);
    ASSERT_EQ(laps.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(laps[i]["place"], i + 1);
    EXPECT_EQ(laps[0]["id"], a["id"]);
    EXPECT_EQ(laps[1]["name"], "Quiet");
    EXPECT_EQ(laps[2]["name"], "Slow");
    EXPECT_EQ(laps[0]["top_speed"], autopilotRace(1).topSpeed);
    EXPECT_EQ(body(c.Get("/api/v1/courses/1/laps?limit=1&offset=2"))[0]["name"], "Slow");

    auto courses = c.Get("/api/v1/courses");
    ASSERT_EQ(courses->status, 200);
    const json list = body(courses);
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list[0]["title"], "OVAL-1");
    EXPECT_EQ(list[0]["laps"], 3);
    EXPECT_EQ(list[0]["record"]["id"], a["id"]);
    EXPECT_TRUE(list[1]["record"].is_null());

    const std::string id = std::to_string(a["id"].get<int64_t>());
    auto one = c.Get(("/api/v1/laps/" + id).c_str());
    ASSERT_EQ(one->status, 200);
    EXPECT_EQ(body(one)["place"], 1);
    auto file = c.Get(("/api/v1/laps/" + id + "/replay").c_str());
    ASSERT_EQ(file->status, 200);
    EXPECT_EQ(file->body, asBody(autopilotBytes(1)));
    EXPECT_EQ(file->get_header_value("Content-Type"), kReplayType);

    auto page = c.Get("/");
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("&lt;b&gt;Päivi&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(page->body.find("<b>Päivi"), std::string::npos) << "a name is text, not markup";
    EXPECT_NE(page->body.find("OVAL-1"), std::string::npos);
    EXPECT_EQ(board.stop(), 0) << board.log();
}

struct Refusal {
    const char* name;
    std::string query;
    std::function<std::vector<uint8_t>()> replay;
    std::string type;
    int status;
    std::string because;
};

TEST_P(Api, WhatIsNotBelievedIsRefusedWithItsReasonAndNothingIsStored) {
    BoardProcess board = start();
    ASSERT_GT(board.port, 0) << board.log();
    ApiClient c = board.client();
    const auto oval = [] { return autopilotBytes(1); };
    const Refusal cases[] = {
        {"no name", "", oval, kReplayType, 422, "the lap needs a name"},
        {"empty name", "?name=", oval, kReplayType, 422, "the name is empty"},
        {"blank name", "?name=%20%20", oval, kReplayType, 422, "the name shows nothing"},
        {"16 characters", "?name=abcdefghijklmnop", oval, kReplayType, 422, "longer than 15"},
        {"not in code page 437", "?name=%E2%82%AC", oval, kReplayType, 422, "cannot show"},
        {"not UTF-8", "?name=%FF", oval, kReplayType, 422, "not UTF-8"},
        {"a control character", "?name=a%07", oval, kReplayType, 422, "cannot show"},
        {"not a replay", "?name=x", [] { return std::vector<uint8_t>(300, 7); }, kReplayType, 422,
         "replay"},
        {"counts beyond its size", "?name=x",
         [] {
             std::vector<uint8_t> b = autopilotBytes(1);
             b[112] = 0xFF;  // frames
             b[113] = 0xFF;
             return b;
         },
         kReplayType, 422, "cut short"},
        {"clock edited", "?name=x",
         [] {
             Replay r = autopilotRace(1);
             for (size_t i = 3; i < r.clock.size(); ++i) shiftReading(r.clock[i], -100);
             return mended(r);
         },
         kReplayType, 422, "by its clock"},
        {"not sent as a file", "?name=x", oval, "application/x-www-form-urlencoded", 415,
         "application/octet-stream"},
        {"over 2 MiB", "?name=x", [] { return std::vector<uint8_t>(kBoardMaxBody + 1, 0); },
         kReplayType, 413, "2 MiB"},
    };
    for (const Refusal& r : cases) {
        auto res = c.Post("/api/v1/laps" + r.query, asBody(r.replay()), r.type);
        ASSERT_TRUE(res) << r.name;
        EXPECT_EQ(res->status, r.status) << r.name << ": " << res->body;
        const json b = json::parse(res->body, nullptr, false);
        ASSERT_TRUE(b.is_object() && b.contains("error")) << r.name << ": " << res->body;
        EXPECT_NE(b["error"].get<std::string>().find(r.because), std::string::npos)
            << r.name << ": " << res->body;
    }
    EXPECT_EQ(body(c.Get("/api/v1/courses"))[0]["laps"], 0);
    EXPECT_EQ(board.stop(), 0);
    std::string out;
    EXPECT_EQ(boardCommand("check-db --db " + url(), out), 0) << out;
}

TEST_P(Api, ReadingWhatIsNotThereSaysSo) {
    BoardProcess board = start();
    ASSERT_GT(board.port, 0) << board.log();
    ApiClient c = board.client();
    const std::pair<const char*, int> cases[] = {
        {"/api/v1/courses/0/laps", 404},
        {"/api/v1/courses/13/laps", 404},
        {"/api/v1/courses/x/laps", 404},
        {"/api/v1/courses/1/laps?limit=0", 400},
        {"/api/v1/courses/1/laps?limit=101", 400},
        {"/api/v1/courses/1/laps?offset=-1", 400},
        {"/api/v1/laps/1", 404},
        {"/api/v1/laps/1/replay", 404},
        {"/api/v1/laps/abc", 404},
        {"/api/v2/laps", 404},
    };
    for (const auto& [path, status] : cases) {
        auto res = c.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, status) << path;
        EXPECT_TRUE(json::parse(res->body, nullptr, false).contains("error")) << path;
    }
    // Nothing over HTTP changes or removes a lap.
    ASSERT_EQ(submit(c, autopilotBytes(2))->status, 201);
    EXPECT_NE(c.Delete("/api/v1/laps/1")->status, 200);
    EXPECT_NE(c.Put("/api/v1/laps/1", "x", kReplayType)->status, 200);
    EXPECT_EQ(c.Get("/api/v1/laps/1")->status, 200);
}

TEST_P(Api, RemoveAndCheckActOnTheDatabaseDirectly) {
    {
        BoardProcess board = start();
        ApiClient c = board.client();
        ASSERT_EQ(submit(c, autopilotBytes(3))->status, 201);
        ASSERT_EQ(submit(c, autopilotBytes(4))->status, 201);
    }
    std::string out;
    EXPECT_EQ(boardCommand("check-db --db " + url(), out), 0) << out;
    EXPECT_NE(out.find("sound"), std::string::npos) << out;
    EXPECT_EQ(boardCommand("remove 1 --db " + url(), out), 0) << out;
    EXPECT_EQ(boardCommand("remove 1 --db " + url(), out), 1) << out;
    EXPECT_NE(out.find("there is no lap 1"), std::string::npos) << out;
    BoardProcess board = start();
    ApiClient c = board.client();
    EXPECT_EQ(c.Get("/api/v1/laps/1")->status, 404);
    EXPECT_EQ(c.Get("/api/v1/laps/2")->status, 200);
}

INSTANTIATE_TEST_SUITE_P(Engines, Api, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& info) { return engineName(info.param); });

class Limits : public Api {};

TEST_P(Limits, AnAddressThatSendsTooFastIsToldToWait) {
    BoardProcess board = start({"--burst", "2", "--rate", "0.01"});
    ApiClient c = board.client();
    EXPECT_EQ(submit(c, autopilotBytes(5))->status, 201);
    EXPECT_EQ(submit(c, autopilotBytes(6))->status, 201);
    auto third = submit(c, autopilotBytes(7));
    EXPECT_EQ(third->status, 429);
    EXPECT_GE(std::atoi(third->get_header_value("Retry-After").c_str()), 1);
    EXPECT_EQ(body(c.Get("/api/v1/courses"))[6]["laps"], 0);
    // Reading is never limited.
    for (int i = 0; i < 30; ++i) ASSERT_EQ(c.Get("/api/v1/courses/1/laps")->status, 200);
}

// A long race to run again: a long wait on the start line, then three laps.
const std::vector<uint8_t>& longRace() {
    static const std::vector<uint8_t> bytes = encodeReplay(recordRace(1, 0, false, 150000));
    return bytes;
}

// Whether a process is stopped by a signal (and so will not end by itself).
bool stopped(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'T';
}

// One verification at work throughout (held stopped by the test), one waiting:
// every other submission is told at once to come back, whatever the load.
TEST_P(Limits, AFullQueueIsAnsweredAtOnceWithRetryAfter) {
    const std::vector<uint8_t>& race = longRace();
    BoardProcess board = start({"--workers", "1", "--queue", "1", "--verify-seconds", "900"});
    int first = 0;
    std::thread working([&] {
        ApiClient c = board.client();
        c.set_read_timeout(900);
        auto r = submit(c, race);
        first = r ? r->status : -1;
    });
    const pid_t atWork = board.awaitVerifier();
    const bool held = atWork > 0 && kill(atWork, SIGSTOP) == 0;
    for (int i = 0; held && i < 5000 && !stopped(atWork); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(held && stopped(atWork)) << "the first verification was caught at work";
    constexpr int kMore = 5;
    std::vector<int> statuses(kMore);
    std::vector<std::string> retry(kMore);
    std::atomic<int> busy{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kMore; ++i)
        threads.emplace_back([&, i] {
            ApiClient c = board.client();
            c.set_read_timeout(900);
            auto r = submit(c, race);
            statuses[i] = r ? r->status : -1;
            if (r) retry[i] = r->get_header_value("Retry-After");
            if (statuses[i] == 503) ++busy;
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (busy < kMore - 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (held) kill(atWork, SIGCONT);
    working.join();
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(first, 201);
    int waited = 0;
    for (int i = 0; i < kMore; ++i) {
        if (statuses[i] == 503)
            EXPECT_GE(std::atoi(retry[i].c_str()), 1);
        else
            EXPECT_EQ(statuses[i], 200) << "the one that waited: the first's lap again";
        waited += statuses[i] != 503;
    }
    EXPECT_EQ(waited, 1);
}

// A verification that runs past its time says nothing of the lap: asked for
// again, nothing stored, and believed by a board with time to spare.
TEST_P(Limits, AVerificationPastItsTimeIsAskedForAgainAndNotStored) {
    {
        BoardProcess hurried = start({"--verify-seconds", "0.001"});
        ApiClient c = hurried.client();
        auto r = submit(c, autopilotBytes(2));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 503) << r->body;
        EXPECT_GE(std::atoi(r->get_header_value("Retry-After").c_str()), 1);
        EXPECT_EQ(body(c.Get("/api/v1/courses"))[1]["laps"], 0);
        EXPECT_FALSE(hurried.verifying()) << "the late verification was ended";
        EXPECT_EQ(hurried.stop(), 0);
    }
    BoardProcess board = start();
    ApiClient c = board.client();
    auto r = submit(c, autopilotBytes(2));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 201) << r->body;
}

// Whether a process has ended (reaped, or a zombie no one has reaped yet).
bool ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return true;
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

// However the board ends, no verification of its runs on: here one held
// stopped, which would never end by itself.
TEST_P(Limits, AVerificationEndsWithItsBoard) {
    BoardProcess board = start();
    std::thread sender([&] {
        ApiClient c = board.client();
        submit(c, longRace());
    });
    const pid_t atWork = board.awaitVerifier();
    ASSERT_GT(atWork, 0);
    // Once it has read its replay it has set itself to end with the board (the
    // first thing it does); then it is held.
    const auto read = [&] {
        std::ifstream in("/proc/" + std::to_string(atWork) + "/io");
        std::string key;
        uint64_t value = 0;
        while (in >> key >> value)
            if (key == "rchar:") return value;
        return uint64_t(0);
    };
    while (!ended(atWork) && read() < longRace().size()) {
    }
    kill(atWork, SIGSTOP);
    for (int i = 0; i < 5000 && !stopped(atWork) && !ended(atWork); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(stopped(atWork)) << "the verification was caught at work";
    EXPECT_EQ(board.stop(SIGKILL), 128 + SIGKILL);
    sender.join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended(atWork) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(ended(atWork));
    if (!ended(atWork)) kill(atWork, SIGKILL);
}

TEST_P(Limits, SigtermAnswersTheLapInFlightThenEnds) {
    BoardProcess board = start();
    int status = 0;
    std::thread sender([&] {
        ApiClient c = board.client();
        auto r = submit(c, longRace());
        status = r ? r->status : -1;
    });
    // Until the submission has been read and its race is being run again.
    EXPECT_NE(board.awaitVerifier(), 0);  // the sender is joined either way
    EXPECT_EQ(board.stop(SIGTERM), 0) << board.log();
    sender.join();
    EXPECT_EQ(status, 201);
}

INSTANTIATE_TEST_SUITE_P(Engines, Limits, ::testing::Values(Engine::Sqlite),
                         [](const auto& info) { return engineName(info.param); });

// Distinct believed laps: every course, with sound and without, and slower copies.
std::vector<std::vector<uint8_t>> manyLaps(size_t n) {
    std::vector<std::vector<uint8_t>> laps;
    for (int t = 1; t <= kTrackCount && laps.size() < n; ++t) laps.push_back(autopilotBytes(t));
    for (int t = 1; t <= kTrackCount && laps.size() < n; ++t)
        laps.push_back(encodeReplay(recordRace(t, 0, true)));
    for (int k = 1; laps.size() < n; ++k) laps.push_back(slowerOval(k));
    return laps;
}

class Crash : public Api {};

TEST_P(Crash, KillNineLosesNoLapThatWasAnswered201) {
    const std::vector<std::vector<uint8_t>> laps = manyLaps(40);
    std::mutex mutex;
    std::vector<int64_t> answered;
    {
        BoardProcess board = start({"--rate", "1000", "--burst", "1000"});
        std::atomic<size_t> next{0};
        std::atomic<int> sending{4};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                // However slow the machine: a sender ends when the board does.
                ApiClient c = board.client();
                for (size_t k; (k = next++) < laps.size();) {
                    auto r = submit(c, laps[k]);
                    if (!r) break;  // the server is gone
                    if (r->status == 201) {
                        std::lock_guard lock(mutex);
                        answered.push_back(body(r)["id"]);
                    } else {
                        ADD_FAILURE() << r->status << " " << r->body;
                    }
                }
                --sending;
            });
        for (bool enough = false; !enough && sending > 0;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard lock(mutex);
            enough = answered.size() >= 8;
        }
        EXPECT_EQ(board.stop(SIGKILL), 128 + SIGKILL);
        for (std::thread& t : threads) t.join();
        EXPECT_GE(answered.size(), 8u) << "the board was killed in the middle of the burst";
    }
    std::string out;
    EXPECT_EQ(boardCommand("check-db --db " + url(), out), 0) << out;
    BoardProcess again = start();
    ApiClient c = again.client();
    for (int64_t id : answered)
        EXPECT_EQ(c.Get(("/api/v1/laps/" + std::to_string(id)).c_str())->status, 200) << id;
    // The killed board's copy of the courses went when the next one started.
    int copies = 0;
    for (const auto& e : fs::directory_iterator(dir))
        copies += e.path().filename().string().rfind("zuzu-board-courses-", 0) == 0;
    EXPECT_EQ(copies, 1);
}

// Two boards over one PostgreSQL: the same tables, every lap once.
TEST_P(Crash, TwoBoardsOverOneDatabaseServeOneTable) {
    const std::vector<std::vector<uint8_t>> laps = manyLaps(24);
    BoardProcess one = start({"--rate", "1000", "--burst", "1000"});
    BoardProcess two = start({"--rate", "1000", "--burst", "1000"});
    ASSERT_GT(one.port, 0);
    ASSERT_GT(two.port, 0);
    std::vector<std::thread> threads;
    std::atomic<int> created{0}, repeated{0};
    // Each board is sent every lap, at the same time as the other.
    for (BoardProcess* b : {&one, &two})
        threads.emplace_back([&, b] {
            ApiClient c = b->client();
            for (const auto& lap : laps) {
                auto r = submit(c, lap);
                ASSERT_TRUE(r);
                if (r->status == 201)
                    ++created;
                else if (r->status == 200)
                    ++repeated;
                else
                    ADD_FAILURE() << r->status << " " << r->body;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(created, int(laps.size()));
    EXPECT_EQ(repeated, int(laps.size()));
    ApiClient a = one.client(), b = two.client();
    for (int t = 1; t <= kTrackCount; ++t) {
        const std::string path = "/api/v1/courses/" + std::to_string(t) + "/laps?limit=100";
        EXPECT_EQ(a.Get(path.c_str())->body, b.Get(path.c_str())->body) << path;
    }
    int total = 0;
    for (const json& c : body(a.Get("/api/v1/courses"))) total += c["laps"].get<int>();
    EXPECT_EQ(total, int(laps.size()));
}

// A board keeps each course's first page, and never serves it once the
// database has changed: a lap another board took and a removal by the command
// show on the next read.
TEST_P(Crash, ABoardsTableShowsWhatOthersChangedAtTheNextRead) {
    BoardProcess one = start({"--rate", "1000", "--burst", "1000"});
    BoardProcess two = start();
    ApiClient a = one.client(), b = two.client();
    const char* page = "/api/v1/courses/1/laps";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(body(b.Get(page)), json::array()) << "read and kept";
    auto taken = submit(a, autopilotBytes(1));
    ASSERT_EQ(taken->status, 201) << taken->body;
    const int64_t id = body(taken)["id"];
    json shown = body(b.Get(page));
    ASSERT_EQ(shown.size(), 1u) << shown.dump();
    EXPECT_EQ(shown[0]["id"], id);
    EXPECT_EQ(body(b.Get(page)), shown);
    auto slower = submit(a, slowerOval(7));
    ASSERT_EQ(slower->status, 201) << slower->body;
    EXPECT_EQ(body(b.Get(page)).size(), 2u);
    std::string out;
    ASSERT_EQ(boardCommand("remove " + std::to_string(id) + " --db " + url(), out), 0) << out;
    shown = body(b.Get(page));
    ASSERT_EQ(shown.size(), 1u) << shown.dump();
    EXPECT_EQ(shown[0]["id"], body(slower)["id"]);
    EXPECT_EQ(shown[0]["place"], 1);
    EXPECT_EQ(body(a.Get(page)), shown);
}

INSTANTIATE_TEST_SUITE_P(Engines, Crash, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& info) { return engineName(info.param); });

TEST(Command, HelpVersionAndMistakes) {
    std::string out;
    EXPECT_EQ(boardCommand("--help", out), 0);
    EXPECT_NE(out.find("usage: zuzu-board"), std::string::npos) << out;
    EXPECT_NE(out.find("--verify-seconds"), std::string::npos) << out;
    EXPECT_EQ(out.find("--verify-child"), std::string::npos) << "a private mode";
    EXPECT_EQ(boardCommand("--version", out), 0);
    EXPECT_EQ(out.rfind("zuzu-board (ZUZU II) ", 0), 0u) << out;
    const char* wrong[] = {"--listen",
                           "--listen nowhere",
                           "--listen 1.2.3.4:99999",
                           "--frobnicate",
                           "remove",
                           "remove x",
                           "--workers 0",
                           "--rate -1",
                           "--verify-seconds 0",
                           "--verify-seconds soon"};
    for (const char* args : wrong) {
        EXPECT_EQ(boardCommand(args, out), 2) << args;
        EXPECT_NE(out.find("usage:"), std::string::npos) << args << ": " << out;
    }
    EXPECT_EQ(boardCommand("--db postgresql://board:secret@127.0.0.1:1/board check-db", out), 1);
    EXPECT_NE(out.find("the password in --db shows in the process list"), std::string::npos) << out;
    EXPECT_EQ(boardCommand("--db mysql://x check-db", out), 1);
    EXPECT_EQ(out.find("password"), std::string::npos) << out;
    EXPECT_NE(out.find("sqlite:PATH or postgresql://"), std::string::npos) << out;
}

TEST(Web, TheBrowserBuildIsServedAtPlayAndNothingOutsideIt) {
    char tmpl[] = "/tmp/zuzu-board-web-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    fs::create_directories(dir + "/web/sub");
    std::ofstream(dir + "/web/index.html") << "<p>the game</p>";
    std::ofstream(dir + "/web/sub/zuzu.js") << "// js";
    std::ofstream(dir + "/secret.txt") << "secret";
    {
        BoardProcess board({"--db", "sqlite:" + dir + "/b.sqlite", "--web", dir + "/web"},
                           dir + "/log");
        ASSERT_GT(board.port, 0) << board.log();
        ApiClient c = board.client();
        auto index = c.Get("/play/");
        ASSERT_TRUE(index);
        EXPECT_EQ(index->status, 200);
        EXPECT_EQ(index->body, "<p>the game</p>");
        EXPECT_EQ(c.Get("/play/sub/zuzu.js")->body, "// js");
        for (const char* escape : {"/play/../secret.txt", "/play/%2e%2e/secret.txt",
                                   "/play/sub/../../secret.txt", "/play//etc/passwd"}) {
            auto r = c.Get(escape);
            ASSERT_TRUE(r) << escape;
            EXPECT_NE(r->status, 200) << escape;
            EXPECT_EQ(r->body.find("secret"), std::string::npos) << escape;
        }
    }
    fs::remove_all(dir);
}

}  // namespace

namespace {

// A bounded load on 127.0.0.1 through a load tool: a fixed number of reads of a
// course's table, spread over connections at once, each answered 200.
TEST(Load, AFixedNumberOfReadsAreAllAnswered) {
    char tmpl[] = "/tmp/zuzu-board-load-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    {
        BoardProcess board({"--db", "sqlite:" + dir + "/b.sqlite"}, dir + "/log");
        ASSERT_GT(board.port, 0) << board.log();
        ApiClient c = board.client();
        for (int t = 1; t <= 3; ++t)
            ASSERT_EQ(c.Post("/api/v1/laps?name=Load", asBody(autopilotBytes(t)),
                             "application/octet-stream")
                          ->status,
                      201);
        // Each of wrk's threads stops itself after its share of the requests; wrk
        // itself ends after its time, which is far more than they take.
        constexpr int kThreads = 2, kEach = 1000;
        std::ofstream(dir + "/stop.lua")
            << "local done = 0\n"
               "function response(status, headers, body)\n"
               "  done = done + 1\n"
               "  if status ~= 200 then print('status ' .. status) end\n"
               "  if done >= "
            << kEach
            << " then wrk.thread:stop() end\n"
               "end\n";
        const std::string cmd = "wrk -t" + std::to_string(kThreads) + " -c8 -d8s --latency -s " +
                                dir + "/stop.lua http://127.0.0.1:" + std::to_string(board.port) +
                                "/api/v1/courses/1/laps 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[512];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ASSERT_EQ(pclose(p), 0) << out;
        long requests = 0;
        const size_t at = out.find(" requests in ");
        ASSERT_NE(at, std::string::npos) << out;
        requests = std::atol(out.c_str() + out.rfind('\n', at) + 1);
        EXPECT_GE(requests, kThreads * kEach) << out;
        EXPECT_LT(requests, kThreads * kEach + 16) << "wrk went on past its count: " << out;
        EXPECT_EQ(out.find("status "), std::string::npos) << out;
        EXPECT_EQ(out.find("Non-2xx"), std::string::npos) << out;
        EXPECT_EQ(out.find("Socket errors"), std::string::npos) << out;
        EXPECT_EQ(board.stop(), 0);
    }
    fs::remove_all(dir);
}

}  // namespace
