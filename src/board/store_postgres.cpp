// SPDX-License-Identifier: GPL-3.0-or-later
// The store for a board beyond one machine: PostgreSQL, which any number of
// board processes share; they keep nothing of their own.
#include <libpq-fe.h>

#include <cstring>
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

class Result {
  public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    int rows() const { return PQntuples(r_); }
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), size_t(PQgetlength(r_, row, col)));
    }
    int64_t number(int row, int col) const { return std::atoll(PQgetvalue(r_, row, col)); }
    std::vector<uint8_t> bytes(int row, int col) const {
        size_t n = 0;
        unsigned char* b =
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r_, row, col)), &n);
        if (!b) throw StoreError{"cannot read a stored replay"};
        std::vector<uint8_t> out(b, b + n);
        PQfreemem(b);
        return out;
    }
    int64_t changed() const { return std::atoll(PQcmdTuples(r_)); }

  private:
    PGresult* r_;
};

class PostgresStore : public LapStore {
  public:
    explicit PostgresStore(std::string conninfo)
        : conninfo_(std::move(conninfo)), pool_([this] { return connect(); }, PQfinish) {}

    bool open(std::string& error) {
        try {
            Conn c(pool_);
            run(c.handle, "BEGIN");
            try {
                // Boards starting at once over one database migrate it one at a time.
                run(c.handle, "SELECT pg_advisory_xact_lock(7405)");
                run(c.handle,
                    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
                const Result v(
                    query(c.handle, "SELECT COALESCE(MAX(version), 0) FROM schema_version", {}));
                const int64_t version = v.number(0, 0);
                if (version > kBoardSchemaVersion) {
                    run(c.handle, "ROLLBACK");
                    error = "the database was made by a newer board (schema " +
                            std::to_string(version) + ")";
                    return false;
                }
                for (int64_t step = version + 1; step <= kBoardSchemaVersion; ++step) {
                    for (const std::string& sql : schemaSteps(SchemaEngine::Postgres, int(step)))
                        run(c.handle, sql);
                    run(c.handle, "DELETE FROM schema_version");
                    query(c.handle, "INSERT INTO schema_version (version) VALUES (?)", {step});
                }
                run(c.handle, "COMMIT");
            } catch (...) {
                PQclear(PQexec(c.handle, "ROLLBACK"));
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
            c.handle,
            "INSERT INTO laps (course, name, hundredths, top_speed, submitted, sha256, replay) "
            "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (sha256) DO NOTHING",
            {int64_t(lap.course), std::vector<uint8_t>(lap.name.begin(), lap.name.end()),
             int64_t(lap.hundredths), int64_t(lap.topSpeed), lap.submitted, lap.sha256,
             lap.replay}));
        existed = r.changed() == 0;
        std::optional<BoardLap> stored = byDigest(c.handle, lap.sha256);
        if (!stored) throw StoreError{"a stored lap is not there"};
        return *stored;
    }

    std::optional<BoardLap> findDigest(const std::string& sha256) override {
        Conn c(pool_);
        return byDigest(c.handle, sha256);
    }

    std::optional<BoardLap> lap(int64_t id) override {
        Conn c(pool_);
        const Result r(query(c.handle, std::string(kLapColumns) + " FROM laps WHERE id = ?", {id}));
        if (r.rows() == 0) return std::nullopt;
        BoardLap l = row(r, 0);
        l.place = placeOf(c.handle, l);
        return l;
    }

    std::optional<std::vector<uint8_t>> replay(int64_t id) override {
        Conn c(pool_);
        const Result r(query(c.handle, "SELECT replay FROM laps WHERE id = ?", {id}));
        if (r.rows() == 0) return std::nullopt;
        return r.bytes(0, 0);
    }

    std::vector<BoardLap> laps(int course, int limit, int64_t offset) override {
        Conn c(pool_);
        const Result r(
            query(c.handle,
                  std::string(kLapColumns) +
                      " FROM laps WHERE course = ? ORDER BY hundredths, id LIMIT ? OFFSET ?",
                  {int64_t(course), int64_t(limit), offset}));
        std::vector<BoardLap> out;
        for (int i = 0; i < r.rows(); ++i) {
            out.push_back(row(r, i));
            out.back().place = offset + i + 1;
        }
        return out;
    }

    int64_t count(int course) override {
        Conn c(pool_);
        return Result(
                   query(c.handle, "SELECT COUNT(*) FROM laps WHERE course = ?", {int64_t(course)}))
            .number(0, 0);
    }

    int64_t generation(int course) override {
        Conn c(pool_);
        return Result(query(c.handle, "SELECT generation FROM course_changes WHERE course = ?",
                            {int64_t(course)}))
            .number(0, 0);
    }

    bool remove(int64_t id) override {
        Conn c(pool_);
        return Result(query(c.handle, "DELETE FROM laps WHERE id = ?", {id})).changed() > 0;
    }

    void each(const std::function<void(const BoardLap&, const std::vector<uint8_t>&)>& f) override {
        Conn c(pool_);
        const Result r(
            query(c.handle, std::string(kLapColumns) + ", replay FROM laps ORDER BY id", {}));
        for (int i = 0; i < r.rows(); ++i) f(row(r, i), r.bytes(i, 7));
    }

    std::string integrity() override {
        Conn c(pool_);
        std::string problems;
        const Result v(query(c.handle, "SELECT COALESCE(MAX(version), 0) FROM schema_version", {}));
        if (v.number(0, 0) != kBoardSchemaVersion)
            problems = "the schema is version " + v.text(0, 0);
        const Result twice(
            query(c.handle, "SELECT sha256 FROM laps GROUP BY sha256 HAVING COUNT(*) > 1", {}));
        if (twice.rows() > 0)
            problems += (problems.empty() ? "" : "; ") + std::to_string(twice.rows()) +
                        " replays are stored twice";
        return problems;
    }

    std::string describe() const override { return "postgresql"; }

  private:
    using Conn = ConnectionPool<PGconn*>::Lease;

    PGconn* connect() {
        PGconn* c = PQconnectdb(conninfo_.c_str());
        if (PQstatus(c) != CONNECTION_OK) {
            std::string why = PQerrorMessage(c);
            while (!why.empty() && why.back() == '\n') why.pop_back();
            PQfinish(c);
            throw StoreError{"cannot reach the PostgreSQL server: " + why};
        }
        PQclear(PQexec(c, "SET client_min_messages = warning"));
        return c;
    }

    // A connection that broke is made again once before a statement fails.
    PGresult* execute(PGconn*& c, const std::string& sql, const std::vector<Value>& values) {
        const std::string text = numbered(sql);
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
        for (int attempt = 0;; ++attempt) {
            PGresult* r = PQexecParams(c, text.c_str(), static_cast<int>(params.size()), nullptr,
                                       params.data(), lengths.data(), formats.data(), 0);
            const ExecStatusType s = PQresultStatus(r);
            if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return r;
            std::string why = PQresultErrorMessage(r);
            PQclear(r);
            if (attempt == 0 && PQstatus(c) == CONNECTION_BAD) {
                PQreset(c);
                if (PQstatus(c) == CONNECTION_OK) continue;
            }
            while (!why.empty() && why.back() == '\n') why.pop_back();
            throw StoreError{"PostgreSQL: " + why};
        }
    }

    Result query(PGconn*& c, const std::string& sql, const std::vector<Value>& values) {
        return Result(execute(c, sql, values));
    }

    void run(PGconn*& c, const std::string& sql) { PQclear(execute(c, sql, {})); }

    static BoardLap row(const Result& r, int i) {
        BoardLap l;
        l.id = r.number(i, 0);
        l.course = static_cast<int>(r.number(i, 1));
        const std::vector<uint8_t> name = r.bytes(i, 2);
        l.name.assign(name.begin(), name.end());
        l.hundredths = static_cast<int32_t>(r.number(i, 3));
        l.topSpeed = static_cast<int16_t>(r.number(i, 4));
        l.submitted = r.text(i, 5);
        l.sha256 = r.text(i, 6);
        return l;
    }

    int64_t placeOf(PGconn*& c, const BoardLap& l) {
        return Result(
                   query(c, kPlaceQuery,
                         {int64_t(l.course), int64_t(l.hundredths), int64_t(l.hundredths), l.id}))
            .number(0, 0);
    }

    std::optional<BoardLap> byDigest(PGconn*& c, const std::string& sha256) {
        const Result r(
            query(c, std::string(kLapColumns) + " FROM laps WHERE sha256 = ?", {sha256}));
        if (r.rows() == 0) return std::nullopt;
        BoardLap l = row(r, 0);
        l.place = placeOf(c, l);
        return l;
    }

    std::string conninfo_;
    ConnectionPool<PGconn*> pool_;
};

}  // namespace

std::unique_ptr<LapStore> openPostgresStore(const std::string& conninfo, std::string& error) {
    auto store = std::make_unique<PostgresStore>(conninfo);
    if (!store->open(error)) return nullptr;
    return store;
}
