// SPDX-License-Identifier: GPL-3.0-or-later
// The two stores behind one interface: the same places, the same refusals.
// The PostgreSQL cases need a server: ctest runs them in a throw-away cluster of
// pg_virtualenv, whose settings reach libpq through the environment.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "board_fixture.h"

namespace {

namespace fs = std::filesystem;

// A course's count of changes, as a board's read of its first page sees it.
int64_t changes(LapStore& store, int course) {
    return store.firstLaps(course, 0, Generation{}).generation.changes;
}

class Store : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        store = open();
        ASSERT_TRUE(store) << error;
    }
    void TearDown() override {
        store.reset();
        EngineTest::TearDown();
    }

    std::unique_ptr<LapStore> open() { return openStore(url(), error); }

    // Statements on the database by hand, beside the store.
    void byHand(const std::string& sql) {
        if (GetParam() == Engine::Postgres) return postgres(sql);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir + "/board.sqlite").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
    }
    void setSchemaVersion(int v) {
        byHand("UPDATE schema_version SET version = " + std::to_string(v));
    }

    // A lap whose replay is made up: only its digest has to be its own.
    static NewLap madeUp(int course, int32_t hundredths, const std::string& tag) {
        NewLap l;
        l.course = course;
        l.name = "Pilot \x84";  // "ä"
        l.hundredths = hundredths;
        l.topSpeed = 150;
        l.submitted = "2026-12-24T18:00:00Z";
        l.replay.assign(tag.begin(), tag.end());
        l.replay.push_back(0);
        l.replay.push_back(0xFF);
        l.sha256 = sha256Hex(l.replay.data(), l.replay.size());
        return l;
    }
    int64_t add(const NewLap& l) {
        bool existed = true;
        const BoardLap b = store->add(l, existed);
        EXPECT_FALSE(existed);
        return b.id;
    }

    std::string error;
    std::unique_ptr<LapStore> store;
};

std::vector<int64_t> ids(const std::vector<BoardLap>& laps) {
    std::vector<int64_t> out;
    for (const BoardLap& l : laps) out.push_back(l.id);
    return out;
}

std::vector<int64_t> places(const std::vector<BoardLap>& laps) {
    std::vector<int64_t> out;
    for (const BoardLap& l : laps) out.push_back(l.place);
    return out;
}

TEST_P(Store, PlacesByTimeAndATieGoesBelowTheLapsAlreadyThere) {
    const int64_t a = add(madeUp(3, 500, "a")), b = add(madeUp(3, 400, "b"));
    const int64_t c = add(madeUp(3, 500, "c")), d = add(madeUp(3, 300, "d"));
    const int64_t e = add(madeUp(3, 400, "e"));
    add(madeUp(4, 100, "other course"));
    EXPECT_EQ(ids(store->laps(3, 20, 0)), (std::vector<int64_t>{d, b, e, a, c}));
    EXPECT_EQ(places(store->laps(3, 20, 0)), (std::vector<int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ids(store->laps(3, 2, 1)), (std::vector<int64_t>{b, e}));
    EXPECT_EQ(places(store->laps(3, 2, 1)), (std::vector<int64_t>{2, 3}));
    EXPECT_TRUE(store->laps(3, 20, 5).empty());
    EXPECT_EQ(store->lap(c)->place, 5);
    EXPECT_EQ(store->lap(e)->place, 3);
    EXPECT_EQ(store->count(3), 5);
    EXPECT_EQ(store->count(4), 1);
    EXPECT_EQ(store->count(5), 0);
}

// A board's kept first page is checked against the course's generation: the
// laps come only when that has moved, and then as the page at that generation.
TEST_P(Store, TheFirstPageIsReadAgainOnlyWhenItsGenerationMoved) {
    const FirstLaps empty = store->firstLaps(2, 2, Generation{});
    EXPECT_TRUE(empty.changed);
    EXPECT_TRUE(empty.laps.empty());
    EXPECT_FALSE(store->firstLaps(2, 2, empty.generation).changed);
    const int64_t slow = add(madeUp(2, 900, "slow")), fast = add(madeUp(2, 300, "fast"));
    add(madeUp(2, 950, "slowest"));
    const FirstLaps two = store->firstLaps(2, 2, empty.generation);
    EXPECT_TRUE(two.changed);
    EXPECT_EQ(ids(two.laps), (std::vector<int64_t>{fast, slow}));
    EXPECT_EQ(places(two.laps), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(two.generation.changes, changes(*store, 2));
    add(madeUp(3, 100, "another course"));
    const FirstLaps same = store->firstLaps(2, 2, two.generation);
    EXPECT_FALSE(same.changed);
    EXPECT_TRUE(same.laps.empty());
    EXPECT_EQ(same.generation, two.generation);
    EXPECT_TRUE(store->remove(fast));
    EXPECT_EQ(ids(store->firstLaps(2, 2, two.generation).laps).front(), slow);
}

TEST_P(Store, TheSameReplayIsStoredOnceAndAnswersWithTheFirstsPlace) {
    const int64_t first = add(madeUp(1, 700, "x"));
    add(madeUp(1, 600, "faster"));
    NewLap again = madeUp(1, 700, "x");
    again.name = "Someone else";
    bool existed = false;
    const BoardLap b = store->add(again, existed);
    EXPECT_TRUE(existed);
    EXPECT_EQ(b.id, first);
    EXPECT_EQ(b.name, "Pilot \x84");
    EXPECT_EQ(b.place, 2);
    EXPECT_EQ(store->count(1), 2);
    EXPECT_EQ(store->findDigest(again.sha256)->id, first);
    EXPECT_FALSE(store->findDigest(std::string(64, '0')));
}

TEST_P(Store, ALapComesBackAsItWasStored) {
    const NewLap l = madeUp(12, 1234, "bytes");
    const int64_t id = add(l);
    const std::optional<BoardLap> got = store->lap(id);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->course, 12);
    EXPECT_EQ(got->name, l.name);
    EXPECT_EQ(got->hundredths, 1234);
    EXPECT_EQ(got->topSpeed, 150);
    EXPECT_EQ(got->submitted, l.submitted);
    EXPECT_EQ(got->sha256, l.sha256);
    EXPECT_EQ(store->replay(id), l.replay);
    EXPECT_FALSE(store->lap(id + 1));
    EXPECT_FALSE(store->replay(id + 1));
}

TEST_P(Store, RemovingALapMovesTheLapsBelowItUp) {
    const int64_t a = add(madeUp(2, 100, "a")), b = add(madeUp(2, 200, "b"));
    EXPECT_TRUE(store->remove(a));
    EXPECT_FALSE(store->remove(a));
    EXPECT_FALSE(store->lap(a));
    EXPECT_EQ(store->lap(b)->place, 1);
}

TEST_P(Store, LapsFromManyThreadsAtOnceAreAllKeptOnce) {
    constexpr int kThreads = 8, kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                bool existed = false;
                // Every thread sends each lap of thread 0's too: one of them wins.
                store->add(madeUp(5, 100 + i, "t" + std::to_string(t) + "-" + std::to_string(i)),
                           existed);
                store->add(madeUp(5, 100 + i, "shared-" + std::to_string(i)), existed);
            }
        });
    for (std::thread& t : threads) t.join();
    const std::vector<BoardLap> all = store->laps(5, 100, 0);
    EXPECT_EQ(store->count(5), kThreads * kEach + kEach);
    const std::vector<int64_t> stored = ids(all);
    EXPECT_EQ(std::set<int64_t>(stored.begin(), stored.end()).size(), all.size());
}

TEST_P(Store, ReopenedItHoldsTheSameAndANewerSchemaIsRefused) {
    const int64_t id = add(madeUp(7, 999, "kept"));
    store.reset();
    store = open();
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->lap(id)->hundredths, 999);
    store.reset();
    setSchemaVersion(kBoardSchemaVersion + 1);
    EXPECT_FALSE(open());
    EXPECT_NE(error.find("newer board"), std::string::npos) << error;
}

// A database of the first schema, with laps, is brought up to date: its laps
// kept, and every change to a course counted from then on, by hand too.
TEST_P(Store, ADatabaseOfTheFirstSchemaIsBroughtUpToDate) {
    const int64_t id = add(madeUp(4, 999, "old"));
    store.reset();
    byHand(GetParam() == Engine::Postgres
               ? "DROP FUNCTION laps_changed() CASCADE; DROP TABLE course_changes"
               : "DROP TRIGGER laps_added; DROP TRIGGER laps_removed; DROP TRIGGER "
                 "laps_changed; DROP TABLE course_changes");
    setSchemaVersion(1);
    store = open();
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->lap(id)->hundredths, 999);
    const int64_t four = changes(*store, 4), five = changes(*store, 5);
    const int64_t next = add(madeUp(4, 998, "new"));
    EXPECT_GT(changes(*store, 4), four);
    byHand("UPDATE laps SET hundredths = 997 WHERE id = " + std::to_string(next));
    const int64_t edited = changes(*store, 4);
    EXPECT_GT(edited, four + 1);
    EXPECT_TRUE(store->remove(id));
    EXPECT_GT(changes(*store, 4), edited);
    EXPECT_EQ(changes(*store, 5), five);
}

TEST_P(Store, TheCheckFindsARowThatIsNotItsReplay) {
    NewLap real;
    real.course = 1;
    real.name = "Pilot";
    real.replay = autopilotBytes(1);
    real.hundredths = replayBestLap(autopilotRace(1));
    real.topSpeed = autopilotRace(1).topSpeed;
    real.submitted = utcNow();
    real.sha256 = sha256Hex(real.replay.data(), real.replay.size());
    add(real);
    EXPECT_TRUE(checkStore(*store).empty());

    NewLap wrongTime = real;
    wrongTime.replay.push_back(0);  // another digest, and a file that does not decode
    wrongTime.sha256 = sha256Hex(wrongTime.replay.data(), wrongTime.replay.size());
    const int64_t broken = add(wrongTime);
    NewLap wrongDigest = madeUp(1, 100, "y");
    wrongDigest.sha256 = real.sha256.substr(1) + "0";
    const int64_t forged = add(wrongDigest);
    const std::vector<std::string> problems = checkStore(*store);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].rfind("lap " + std::to_string(broken) + ": ", 0), 0u) << problems[0];
    EXPECT_EQ(problems[1],
              "lap " + std::to_string(forged) + ": its replay is not the one it was stored with");
}

// What only a server brings: connections it drops, databases made anew under a
// running board.
class PostgresOnly : public Store {
  protected:
    // Every connection to the board's database but this one is dropped, as a
    // server restarting or an administrator would.
    static void dropConnections(const std::string& database) {
        postgres(
            "DO $$ BEGIN PERFORM pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE "
            "pid <> pg_backend_pid() AND datname = '" +
            database + "' AND backend_type = 'client backend'; END $$");
    }
};

// Each call, its statement prepared on the connection before the server dropped
// it, is answered on the connection made again, the statement prepared again.
TEST_P(PostgresOnly, ACallOnADroppedConnectionIsAnsweredOnItsNewOne) {
    const NewLap kept = madeUp(3, 700, "kept");
    const int64_t id = add(kept);
    int next = 0;
    const struct {
        const char* call;
        std::function<bool()> answers;
    } cases[] = {
        {"lap", [&] { return store->lap(id)->hundredths == 700; }},
        {"replay", [&] { return store->replay(id) == kept.replay; }},
        {"laps", [&] { return store->laps(3, 20, 0).size() == 1; }},
        {"count", [&] { return store->count(3) == 1; }},
        {"generation", [&] { return changes(*store, 3) == 1; }},
        {"first page", [&] { return store->firstLaps(3, 20, Generation{}).laps.size() == 1; }},
        {"digest", [&] { return store->findDigest(kept.sha256)->id == id; }},
        {"add",
         [&] {
             bool existed = true;
             store->add(madeUp(4, 800, "added " + std::to_string(next++)), existed);
             return !existed;
         }},
        // Not one of the made-up replays decodes.
        {"check",
         [&] { return checkStore(*store).size() == size_t(store->count(3) + store->count(4)); }},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.answers()) << c.call << ", prepared";
        dropConnections("postgres");
        try {
            EXPECT_TRUE(c.answers()) << c.call << ", after the connection was dropped";
        } catch (const StoreError& e) {
            ADD_FAILURE() << c.call << ": " << e.what;
        }
    }
    // The same database on the new connection: a kept page is still current.
    const FirstLaps page = store->firstLaps(3, 20, Generation{});
    dropConnections("postgres");
    EXPECT_FALSE(store->firstLaps(3, 20, page.generation).changed);
}

// A board's page of a database dropped and made anew, or of its tables, is not
// taken for the new one's at the same count of changes: that starts at 0 again.
TEST_P(PostgresOnly, ATableMadeAnewIsNotTakenForTheOneAPageWasReadFrom) {
    const struct {
        const char* made;
        std::string url;
        std::function<void()> again;
    } cases[] = {
        {"tables", "postgresql://",
         [] {
             postgres(
                 "DROP TABLE laps, schema_version, course_changes; DROP FUNCTION laps_changed");
         }},
        {"database", "postgresql:///zuzu_board_again",
         [] {
             postgres("DROP DATABASE zuzu_board_again WITH (FORCE)");
             postgres("CREATE DATABASE zuzu_board_again");
         }},
    };
    postgres("DROP DATABASE IF EXISTS zuzu_board_again WITH (FORCE)");
    postgres("CREATE DATABASE zuzu_board_again");
    for (const auto& c : cases) {
        std::unique_ptr<LapStore> board = openStore(c.url, error);
        ASSERT_TRUE(board) << error;
        bool existed = false;
        board->add(madeUp(6, 500, "old"), existed);
        const FirstLaps page = board->firstLaps(6, 20, Generation{});
        ASSERT_EQ(page.laps.size(), 1u);
        c.again();
        std::unique_ptr<LapStore> other = openStore(c.url, error);
        ASSERT_TRUE(other) << error;
        const BoardLap fresh = other->add(madeUp(6, 600, "new"), existed);
        ASSERT_EQ(changes(*other, 6), page.generation.changes) << c.made;
        const FirstLaps now = board->firstLaps(6, 20, page.generation);
        EXPECT_TRUE(now.changed) << c.made;
        EXPECT_EQ(ids(now.laps), std::vector<int64_t>{fresh.id}) << c.made;
        EXPECT_FALSE(board->firstLaps(6, 20, now.generation).changed) << c.made;
    }
    store.reset();
    postgres("DROP DATABASE zuzu_board_again WITH (FORCE)");
}

INSTANTIATE_TEST_SUITE_P(Engines, PostgresOnly, ::testing::Values(Engine::Postgres),
                         [](const auto& info) { return engineName(info.param); });

TEST(StoreChoice, AnUnknownKindOfDatabaseIsRefused) {
    std::string error;
    EXPECT_FALSE(openStore("mysql://x", error));
    EXPECT_EQ(error, "the database must be sqlite:PATH or postgresql://...");
    EXPECT_FALSE(openStore("sqlite:", error));
    EXPECT_FALSE(openStore("sqlite:/nonexistent/folder/board.sqlite", error));
    EXPECT_NE(error.find("/nonexistent/folder/board.sqlite"), std::string::npos) << error;
}

TEST(StoreChoice, APasswordInTheUriIsTold) {
    const struct {
        const char* db;
        bool password;
    } cases[] = {
        {"postgresql://board:secret@db.example.org/board", true},
        {"postgres://:secret@db/board", true},
        {"postgresql://db/board?sslmode=require&password=secret", true},
        {"postgresql://db/board?password=", true},
        {"postgresql://board@db.example.org/board", false},
        {"postgresql://board@[::1]:5432/board", false},
        {"postgresql://[::1]:5432/board?user=a:b", false},
        {"postgresql://db/board?passwordless=1", false},
        {"postgresql://", false},
        {"sqlite:/srv/a:b@c/board.sqlite", false},
    };
    for (const auto& c : cases) EXPECT_EQ(uriHoldsPassword(c.db), c.password) << c.db;
}

INSTANTIATE_TEST_SUITE_P(Engines, Store, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& info) { return engineName(info.param); });

}  // namespace
