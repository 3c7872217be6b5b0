// SPDX-License-Identifier: GPL-3.0-or-later
// The store for a board beyond one machine: PostgreSQL, which any number of
// board processes share; they keep nothing of their own.
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_map>
#include <variant>

#include "board/board.h"

namespace {

using Value = std::variant<int64_t, std::string, std::vector<uint8_t>>;

// "?" to "$1", "$2", ...: the queries are written once for both engines.
std::string numbered(const std::string& sql) {
    std::string out;
    int n = 0;
    for (char c : sql) {
        // Appended piece by piece: GCC 12 at -O3 warns of an overlap
        // (-Wrestrict) in a concatenation of temporaries that has none.
        if (c == '?')
            out.append(1, '$').append(std::to_string(++n));
        else
            out += c;
    }
    return out;
}

// A connection and the statements it has prepared, by their text: a statement
// is parsed and planned once a connection rather than once a call. A reset
// loses them, and they are prepared again.
struct Connection {
    PGconn* pg = nullptr;
    uint64_t cluster = 0;  // the server's system identifier
    std::unordered_map<std::string, std::string> prepared;
};

void closeConnection(Connection* c) {
    PQfinish(c->pg);
    delete c;
}

// Values come in binary from prepared statements (a replay's bytes as they are,
// not hex) and as text from the others.
class Result {
  public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    int rows() const { return PQntuples(r_); }
    bool null(int row, int col) const { return PQgetisnull(r_, row, col); }
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), size_t(PQgetlength(r_, row, col)));
    }
    int64_t number(int row, int col) const {
        const char* v = PQgetvalue(r_, row, col);
        if (PQfformat(r_, col) == 0) return std::atoll(v);
        const int n = PQgetlength(r_, row, col);
        if (n != 2 && n != 4 && n != 8)
            throw StoreError{"PostgreSQL sent a number of " + std::to_string(n) + " bytes"};
        uint64_t u = uint8_t(v[0]) & 0x80 ? ~uint64_t(0) : 0;
        for (int i = 0; i < n; ++i) u = (u << 8) | uint8_t(v[i]);
        return int64_t(u);
    }
    std::vector<uint8_t> bytes(int row, int col) const {
        const auto* v = reinterpret_cast<const unsigned char*>(PQgetvalue(r_, row, col));
        if (PQfformat(r_, col) == 1) return std::vector<uint8_t>(v, v + PQgetlength(r_, row, col));
        size_t n = 0;
        unsigned char* b = PQunescapeBytea(v, &n);
        if (!b) throw StoreError{"cannot read a stored replay"};
        std::vector<uint8_t> out(b, b + n);
        PQfreemem(b);
        return out;
    }
    int64_t changed() const { return std::atoll(PQcmdTuples(r_)); }

  private:
    PGresult* r_;
};

// A course's generation, asked on every read of its first page; the table's
// own id tells a database made anew, which counts from 0 again.
constexpr const char* kGenerationQuery =
    "SELECT generation, tableoid::bigint FROM course_changes WHERE course = ?";
// The first page with its generation, in one statement and so one snapshot.
constexpr const char* kFirstLapsQuery =
    "SELECT g.generation, g.tableoid::bigint, l.id, l.course, l.name, l.hundredths, "
    "l.top_speed, l.submitted, l.sha256 FROM course_changes g LEFT JOIN LATERAL (SELECT * "
    "FROM laps WHERE laps.course = g.course ORDER BY hundredths, id LIMIT ?) l ON true "
    "WHERE g.course = ?";

class PostgresStore : public LapStore {
  public:
    explicit PostgresStore(std::string conninfo)
        : conninfo_(std::move(conninfo)), pool_([this] { return connect(); }, closeConnection) {}

    bool open(std::string& error) {
        try {
            Conn c(pool_);
            run(*c.handle, "BEGIN");
            try {
                // Boards starting at once over one database migrate it one at a time.
                run(*c.handle, "SELECT pg_advisory_xact_lock(7405)");
                run(*c.handle,
                    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
                const Result v(execute(
                    *c.handle, "SELECT COALESCE(MAX(version), 0) FROM schema_version", {}, false));
                const int64_t version = v.number(0, 0);
                if (version > kBoardSchemaVersion) {
                    run(*c.handle, "ROLLBACK");
                    error = "the database was made by a newer board (schema " +
                            std::to_string(version) + ")";
                    return false;
                }
                for (int64_t step = version + 1; step <= kBoardSchemaVersion; ++step) {
                    for (const std::string& sql : schemaSteps(SchemaEngine::Postgres, int(step)))
                        run(*c.handle, sql);
                    run(*c.handle, "DELETE FROM schema_version");
                    PQclear(execute(*c.handle, "INSERT INTO schema_version (version) VALUES (?)",
                                    {step}, false));
                }
                run(*c.handle, "COMMIT");
            } catch (...) {
                PQclear(PQexec(c.handle->pg, "ROLLBACK"));
                throw;
            }
        } catch (const StoreError& e) {
            error = e.what;
            return false;
        }
        return true;
    }

    BoardLap add(const NewLap& lap, bool& existed) override {
        Conn c(pool_);
        const Result r(query(
            *c.handle,
            "INSERT INTO laps (course, name, hundredths, top_speed, submitted, sha256, replay) "
            "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (sha256) DO NOTHING",
            {int64_t(lap.course), std::vector<uint8_t>(lap.name.begin(), lap.name.end()),
             int64_t(lap.hundredths), int64_t(lap.topSpeed), lap.submitted, lap.sha256,
             lap.replay}));
        existed = r.changed() == 0;
        std::optional<BoardLap> stored = byDigest(*c.handle, lap.sha256);
        if (!stored) throw StoreError{"a stored lap is not there"};
        return *stored;
    }

    std::optional<BoardLap> findDigest(const std::string& sha256) override {
        Conn c(pool_);
        return byDigest(*c.handle, sha256);
    }

    std::optional<BoardLap> lap(int64_t id) override {
        Conn c(pool_);
        const Result r(
            query(*c.handle, std::string(kLapColumns) + " FROM laps WHERE id = ?", {id}));
        if (r.rows() == 0) return std::nullopt;
        BoardLap l = row(r, 0, 0);
        l.place = placeOf(*c.handle, l);
        return l;
    }

    std::optional<std::vector<uint8_t>> replay(int64_t id) override {
        Conn c(pool_);
        const Result r(query(*c.handle, "SELECT replay FROM laps WHERE id = ?", {id}));
        if (r.rows() == 0) return std::nullopt;
        return r.bytes(0, 0);
    }

    std::vector<BoardLap> laps(int course, int limit, int64_t offset) override {
        Conn c(pool_);
        const Result r(
            query(*c.handle,
                  std::string(kLapColumns) +
                      " FROM laps WHERE course = ? ORDER BY hundredths, id LIMIT ? OFFSET ?",
                  {int64_t(course), int64_t(limit), offset}));
        std::vector<BoardLap> out;
        for (int i = 0; i < r.rows(); ++i) {
            out.push_back(row(r, i, 0));
            out.back().place = offset + i + 1;
        }
        return out;
    }

    int64_t count(int course) override {
        Conn c(pool_);
        return Result(query(*c.handle, "SELECT COUNT(*) FROM laps WHERE course = ?",
                            {int64_t(course)}))
            .number(0, 0);
    }

    FirstLaps firstLaps(int course, int limit, const Generation& known) override {
        Conn c(pool_);
        FirstLaps out;
        {
            const Result r(query(*c.handle, kGenerationQuery, {int64_t(course)}));
            out.generation = generationOf(*c.handle, r, course);
        }
        out.changed = !(out.generation == known);
        if (!out.changed) return out;
        const Result r(query(*c.handle, kFirstLapsQuery, {int64_t(limit), int64_t(course)}));
        out.generation = generationOf(*c.handle, r, course);
        for (int i = 0; i < r.rows() && !r.null(i, 2); ++i) {
            out.laps.push_back(row(r, i, 2));
            out.laps.back().place = i + 1;
        }
        return out;
    }

    bool remove(int64_t id) override {
        Conn c(pool_);
        return Result(query(*c.handle, "DELETE FROM laps WHERE id = ?", {id})).changed() > 0;
    }

    void each(const std::function<void(const BoardLap&, const std::vector<uint8_t>&)>& f) override {
        Conn c(pool_);
        const Result r(
            query(*c.handle, std::string(kLapColumns) + ", replay FROM laps ORDER BY id", {}));
        for (int i = 0; i < r.rows(); ++i) f(row(r, i, 0), r.bytes(i, 7));
    }

    std::string integrity() override {
        Conn c(pool_);
        std::string problems;
        const Result v(
            query(*c.handle, "SELECT COALESCE(MAX(version), 0) FROM schema_version", {}));
        if (v.number(0, 0) != kBoardSchemaVersion)
            problems = "the schema is version " + std::to_string(v.number(0, 0));
        const Result twice(
            query(*c.handle, "SELECT sha256 FROM laps GROUP BY sha256 HAVING COUNT(*) > 1", {}));
        if (twice.rows() > 0)
            problems += (problems.empty() ? "" : "; ") + std::to_string(twice.rows()) +
                        " replays are stored twice";
        return problems;
    }

    std::string describe() const override { return "postgresql"; }

  private:
    using Conn = ConnectionPool<Connection*>::Lease;

    Connection* connect() {
        auto c = std::make_unique<Connection>();
        c->pg = PQconnectdb(conninfo_.c_str());
        if (PQstatus(c->pg) != CONNECTION_OK) {
            std::string why = PQerrorMessage(c->pg);
            while (!why.empty() && why.back() == '\n') why.pop_back();
            PQfinish(c->pg);
            throw StoreError{"cannot reach the PostgreSQL server: " + why};
        }
        try {
            begin(*c);
        } catch (...) {
            PQfinish(c->pg);
            throw;
        }
        return c.release();
    }

    // What a session is told and asked once, after every reset too: a reset
    // may reach another server at the same address.
    static void begin(Connection& c) {
        PQclear(PQexec(c.pg, "SET client_min_messages = warning"));
        const Result r(PQexec(c.pg, "SELECT system_identifier FROM pg_control_system()"));
        c.cluster = r.rows() == 1 ? uint64_t(r.number(0, 0)) : 0;
    }

    // A connection that broke is made again once before a statement fails, and
    // its statements are prepared again. One-off statements (the schema's) are
    // not prepared.
    static PGresult* execute(Connection& c, const std::string& sql,
                             const std::vector<Value>& values, bool prepare = true) {
        std::vector<std::string> numbers;
        numbers.reserve(values.size());
        std::vector<const char*> params;
        std::vector<int> lengths, formats;
        for (const Value& v : values) {
            if (const int64_t* n = std::get_if<int64_t>(&v)) {
                numbers.push_back(std::to_string(*n));
                params.push_back(numbers.back().c_str());
                lengths.push_back(0);
                formats.push_back(0);
            } else if (const std::string* t = std::get_if<std::string>(&v)) {
                params.push_back(t->c_str());
                lengths.push_back(0);
                formats.push_back(0);
            } else {
                const auto& b = std::get<std::vector<uint8_t>>(v);
                params.push_back(reinterpret_cast<const char*>(b.data()));
                lengths.push_back(static_cast<int>(b.size()));
                formats.push_back(1);
            }
        }
        const int n = static_cast<int>(params.size());
        for (int attempt = 0;; ++attempt) {
            PGresult* r = nullptr;
            if (!prepare) {
                r = PQexecParams(c.pg, numbered(sql).c_str(), n, nullptr, params.data(),
                                 lengths.data(), formats.data(), 0);
            } else {
                auto it = c.prepared.find(sql);
                if (it == c.prepared.end()) {
                    const std::string name = "z" + std::to_string(c.prepared.size());
                    r = PQprepare(c.pg, name.c_str(), numbered(sql).c_str(), n, nullptr);
                    if (PQresultStatus(r) == PGRES_COMMAND_OK) {
                        PQclear(r);
                        r = nullptr;
                        it = c.prepared.emplace(sql, name).first;
                    }
                }
                if (it != c.prepared.end() &&
                    PQsendQueryPrepared(c.pg, it->second.c_str(), n, params.data(), lengths.data(),
                                        formats.data(), 1))
                    r = answer(c);
            }
            const ExecStatusType s = PQresultStatus(r);
            if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return r;
            std::string why = r ? PQresultErrorMessage(r) : PQerrorMessage(c.pg);
            PQclear(r);
            if (attempt == 0 && PQstatus(c.pg) == CONNECTION_BAD) {
                PQreset(c.pg);
                c.prepared.clear();
                if (PQstatus(c.pg) == CONNECTION_OK) {
                    begin(c);
                    continue;
                }
            }
            while (!why.empty() && why.back() == '\n') why.pop_back();
            throw StoreError{"PostgreSQL: " + why};
        }
    }

    // The answer to the statement sent. A read is answered in some 30 us, about
    // what putting the thread to sleep and waking it again costs, so the answer
    // is first watched for a moment, by at most as many threads at once as the
    // machine has cores to spare: on two cores a watcher would hold up the
    // server it waits for.
    static PGresult* answer(Connection& c) {
        static const int watchers = int(std::thread::hardware_concurrency() / 2) - 1;
        static std::atomic<int> watching{0};
        if (watching.fetch_add(1, std::memory_order_relaxed) < watchers) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
            while (PQconsumeInput(c.pg) && PQisBusy(c.pg) &&
                   std::chrono::steady_clock::now() < until) {
            }
        }
        watching.fetch_sub(1, std::memory_order_relaxed);
        PGresult* r = PQgetResult(c.pg);
        // One statement's results end with a null, after which the connection is free.
        while (PGresult* more = PQgetResult(c.pg)) PQclear(more);
        return r;
    }

    static Result query(Connection& c, const std::string& sql, const std::vector<Value>& values) {
        return Result(execute(c, sql, values));
    }

    static void run(Connection& c, const std::string& sql) { PQclear(execute(c, sql, {}, false)); }

    static Generation generationOf(const Connection& c, const Result& r, int course) {
        if (r.rows() == 0) throw StoreError{"course " + std::to_string(course) + " is not counted"};
        // Mixed so that the server's identifier and the table's id cannot cancel out.
        return Generation{r.number(0, 0),
                          c.cluster ^ (uint64_t(r.number(0, 1)) * 0x9E3779B97F4A7C15u)};
    }

    // A lap's columns in kLapColumns' order, from `col` on.
    static BoardLap row(const Result& r, int i, int col) {
        BoardLap l;
        l.id = r.number(i, col);
        l.course = static_cast<int>(r.number(i, col + 1));
        const std::vector<uint8_t> name = r.bytes(i, col + 2);
        l.name.assign(name.begin(), name.end());
        l.hundredths = static_cast<int32_t>(r.number(i, col + 3));
        l.topSpeed = static_cast<int16_t>(r.number(i, col + 4));
        l.submitted = r.text(i, col + 5);
        l.sha256 = r.text(i, col + 6);
        return l;
    }

    static int64_t placeOf(Connection& c, const BoardLap& l) {
        return Result(
                   query(c, kPlaceQuery,
                         {int64_t(l.course), int64_t(l.hundredths), int64_t(l.hundredths), l.id}))
            .number(0, 0);
    }

    static std::optional<BoardLap> byDigest(Connection& c, const std::string& sha256) {
        const Result r(
            query(c, std::string(kLapColumns) + " FROM laps WHERE sha256 = ?", {sha256}));
        if (r.rows() == 0) return std::nullopt;
        BoardLap l = row(r, 0, 0);
        l.place = placeOf(c, l);
        return l;
    }

    std::string conninfo_;
    ConnectionPool<Connection*> pool_;
};

}  // namespace

std::unique_ptr<LapStore> openPostgresStore(const std::string& conninfo, std::string& error) {
    auto store = std::make_unique<PostgresStore>(conninfo);
    if (!store->open(error)) return nullptr;
    return store;
}
