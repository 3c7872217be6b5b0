// SPDX-License-Identifier: GPL-3.0-or-later
// The board's tests: recorded races, and a database of either engine.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "recorded_races.h"

enum class Engine { Sqlite, Postgres };

inline std::string engineName(Engine e) {
    return e == Engine::Sqlite ? "Sqlite" : "Postgres";
}

// A statement on the PostgreSQL server the environment names (pg_virtualenv's).
inline void postgres(const std::string& sql) {
    PGconn* c = PQconnectdb("");
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PQclear(PQexec(c, "SET client_min_messages = warning"));
    PGresult* r = PQexec(c, sql.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
}

// A database of the engine's with nothing in it, and a folder for the test.
class EngineTest : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zuzu-board-XXXXXX";
        dir = mkdtemp(tmpl);
        if (GetParam() == Engine::Postgres) {
            ASSERT_NE(std::getenv("PGHOST"), nullptr) << "run through pg_virtualenv";
            postgres(
                "DROP TABLE IF EXISTS laps, schema_version, course_changes; DROP FUNCTION IF "
                "EXISTS laps_changed");
        }
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string url() const {
        return GetParam() == Engine::Sqlite ? "sqlite:" + dir + "/board.sqlite" : "postgresql://";
    }

    std::string dir;
};
