// SPDX-License-Identifier: GPL-3.0-or-later
// The embedded store: one SQLite file in WAL mode, a connection per thread at work.
#include <sqlite3.h>

#include <mutex>
#include <variant>

#include "board/board.h"

namespace {

using Value = std::variant<int64_t, std::string, std::vector<uint8_t>>;

// Keeps laps in one SQLite file, one row for each sha256, ranked within a course by hundredths and
// then by id. Public methods that touch the file lease a connection from the pool and run their
// SQL through query, which binds the values and hands rows to a callback, where row, blob or text
// unpack them. open has to succeed before the others are used, since it runs the schema steps;
// openSqliteStore sees to that. add and remove share the writing_ mutex, while reads go without
// it. SQLite errors leave as StoreError, which open turns into a message.
class SqliteStore : public LapStore {
  public:
    explicit SqliteStore(std::string path)
        : path_(std::move(path)), pool_([this] { return connect(); }, sqlite3_close) {}

    // Opens the first connection and brings the schema up to date.
    bool open(std::string& error) {
        try {
            Conn c(pool_);
            // IMMEDIATE takes the write lock before the version is read. Of two processes opening
            // the same file, the second waits here and then reads the version the first committed,
            // so no step runs twice.
            exec(c.handle, "BEGIN IMMEDIATE");
            try {
                exec(c.handle,
                     "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
                int64_t version = 0;
                // MAX over an empty table is NULL; COALESCE makes it 0, so a new file runs the
                // steps from 1.
                query(c.handle, "SELECT COALESCE(MAX(version), 0) FROM schema_version", {},
                      [&](sqlite3_stmt* s) { version = sqlite3_column_int64(s, 0); });
                if (version > kBoardSchemaVersion) {
                    exec(c.handle, "ROLLBACK");
                    error = path_ + " was made by a newer board (schema " +
                            std::to_string(version) + ")";
                    return false;
                }
                // A file at version 2 with kBoardSchemaVersion 4 runs steps 3 and 4. All of them
                // share one transaction, so a failing step leaves the file at its old version.
                for (int64_t v = version + 1; v <= kBoardSchemaVersion; ++v) {
                    for (const std::string& sql : schemaSteps(SchemaEngine::Sqlite, int(v)))
                        exec(c.handle, sql);
                    // Deleting before the insert keeps the table at a single row.
                    query(c.handle, "DELETE FROM schema_version", {});
                    query(c.handle, "INSERT INTO schema_version (version) VALUES (?)", {v});
                }
                exec(c.handle, "COMMIT");
            } catch (...) {
                // Called directly rather than through exec, which could throw and replace the
                // error being passed on. The result is ignored, since SQLite may have rolled back
                // by itself already.
                sqlite3_exec(c.handle, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        } catch (const StoreError& e) {
            error = e.what;
            return false;
        }
        return true;
    }

    // Inserts the lap unless its digest is known, then reads the row back by digest. New and
    // duplicate laps thus return alike, with the stored id and the current place; for a duplicate,
    // the row stored first wins.
    BoardLap add(const NewLap& lap, bool& existed) override {
        Conn c(pool_);
        // One writer of this process at a time: SQLite takes one anyway, and
        // writers queued in its busy handler can starve one another.
        std::unique_lock write(writing_);
        // The name is bound as a blob, so its bytes are stored as they are, without passing for
        // UTF-8 text; row reads them back the same way.
        query(c.handle,
              "INSERT INTO laps (course, name, hundredths, top_speed, submitted, sha256, replay) "
              "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (sha256) DO NOTHING",
              {int64_t(lap.course), std::vector<uint8_t>(lap.name.begin(), lap.name.end()),
               int64_t(lap.hundredths), int64_t(lap.topSpeed), lap.submitted, lap.sha256,
               lap.replay});
        // DO NOTHING changes no row, so 0 means the digest was there before. This must be read
        // before another write on the same connection.
        existed = sqlite3_changes(c.handle) == 0;
        // The insert stands outside a transaction and is committed by now, so other writers need
        // not wait for the lookups below.
        write.unlock();
        std::optional<BoardLap> stored = byDigest(c.handle, lap.sha256);
        // A remove that runs between the unlock and the lookup can take the row away.
        if (!stored) throw StoreError{"a stored lap is not there"};
        return *stored;
    }

    std::optional<BoardLap> findDigest(const std::string& sha256) override {
        Conn c(pool_);
        return byDigest(c.handle, sha256);
    }

    std::optional<BoardLap> lap(int64_t id) override {
        Conn c(pool_);
        std::optional<BoardLap> found;
        query(c.handle, std::string(kLapColumns) + " FROM laps WHERE id = ?", {id},
              [&](sqlite3_stmt* s) { found = row(s); });
        // The place is not a column of the row; it is worked out by a second query and holds for
        // that moment.
        if (found) found->place = placeOf(c.handle, *found);
        return found;
    }

    // No value means there is no such lap; an empty vector means the lap is there with an empty
    // replay.
    std::optional<std::vector<uint8_t>> replay(int64_t id) override {
        Conn c(pool_);
        std::optional<std::vector<uint8_t>> bytes;
        query(c.handle, "SELECT replay FROM laps WHERE id = ?", {id},
              [&](sqlite3_stmt* s) { bytes = blob(s, 0); });
        return bytes;
    }

    // The id breaks ties between equal times, so the order is fixed and pages do not shuffle laps
    // with the same time.
    std::vector<BoardLap> laps(int course, int limit, int64_t offset) override {
        Conn c(pool_);
        std::vector<BoardLap> out;
        query(c.handle,
              std::string(kLapColumns) +
                  " FROM laps WHERE course = ? ORDER BY hundredths, id LIMIT ? OFFSET ?",
              {int64_t(course), int64_t(limit), offset}, [&](sqlite3_stmt* s) {
                  out.push_back(row(s));
                  // The row is already in the list when its place is set: with offset 20, the
                  // first row makes the size 1 and gets place 21.
                  out.back().place = offset + int64_t(out.size());
              });
        return out;
    }

    int64_t count(int course) override {
        Conn c(pool_);
        int64_t n = 0;
        query(c.handle, "SELECT COUNT(*) FROM laps WHERE course = ?", {int64_t(course)},
              [&](sqlite3_stmt* s) { n = sqlite3_column_int64(s, 0); });
        return n;
    }

    FirstLaps firstLaps(int course, int limit, const Generation& known) override {
        Conn c(pool_);
        FirstLaps out;
        // A cheap first look, so a caller whose known generation still holds gets an answer
        // without any laps being read.
        out.generation.changes = changesOf(c.handle, course);
        out.changed = !(out.generation == known);
        if (!out.changed) return out;
        // Read again with the laps in one transaction, which WAL gives one snapshot.
        exec(c.handle, "BEGIN");
        try {
            // Replaces the count read above. If that was 7 and a lap arrived since, this reads 8
            // and the query below includes that lap; an older count beside newer laps would
            // mislead the caller's next comparison.
            out.generation.changes = changesOf(c.handle, course);
            query(c.handle,
                  std::string(kLapColumns) +
                      " FROM laps WHERE course = ? ORDER BY hundredths, id LIMIT ?",
                  {int64_t(course), int64_t(limit)}, [&](sqlite3_stmt* s) {
                      out.laps.push_back(row(s));
                      out.laps.back().place = int64_t(out.laps.size());
                  });
            exec(c.handle, "COMMIT");
        } catch (...) {
            // The connection goes back to the pool, so it must not take an open transaction with
            // it.
            sqlite3_exec(c.handle, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        return out;
    }

    bool remove(int64_t id) override {
        Conn c(pool_);
        std::lock_guard write(writing_);
        query(c.handle, "DELETE FROM laps WHERE id = ?", {id});
        return sqlite3_changes(c.handle) > 0;
    }

    // Hands over one lap at a time, so the replays are never all in memory together. The
    // connection and its statement stay open while f runs; if f throws, the walk ends and the
    // exception reaches the caller.
    void each(const std::function<void(const BoardLap&, const std::vector<uint8_t>&)>& f) override {
        Conn c(pool_);
        // The replay follows the seven columns that row reads, 0 to 6, hence index 7 below.
        query(c.handle, std::string(kLapColumns) + ", replay FROM laps ORDER BY id", {},
              [&](sqlite3_stmt* s) { f(row(s), blob(s, 7)); });
    }

    // An empty result means no problem was found. SQLite answers a sound file with the one row
    // "ok"; other rows are joined with "; " behind the path.
    std::string integrity() override {
        Conn c(pool_);
        std::string result;
        query(c.handle, "PRAGMA integrity_check", {}, [&](sqlite3_stmt* s) {
            const std::string line = text(s, 0);
            if (line != "ok") result += (result.empty() ? "" : "; ") + line;
        });
        return result.empty() ? result : path_ + ": " + result;
    }

    std::string describe() const override { return "sqlite:" + path_; }

  private:
    // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use one at
    // once; each method works on a connection it has leased.
    sqlite3* connect() {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(
            path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
            nullptr);
        if (rc != SQLITE_OK) {
            // A failed open usually still yields a handle, which holds the message and has to be
            // closed. The text is copied before that; closing a null handle does nothing.
            const std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            sqlite3_close(db);
            throw StoreError{"cannot open " + path_ + ": " + why};
        }
        // Writers of other connections wait rather than fail; every commit
        // reaches the disk before the answer that tells of it.
        sqlite3_busy_timeout(db, 10000);
        try {
            exec(db, "PRAGMA journal_mode = WAL");
            // This and foreign_keys belong to the connection, not the file, so every new
            // connection has to set them.
            exec(db, "PRAGMA synchronous = FULL");
            exec(db, "PRAGMA foreign_keys = ON");
        } catch (...) {
            // The pool does not have the handle yet, so it is closed here. The StoreError already
            // carries its own copy of the message.
            sqlite3_close(db);
            throw;
        }
        return db;
    }

    // Always throws, which is why callers go on without a return. The message is read at once, as
    // a later call on the connection may replace it.
    void fail(sqlite3* db, const std::string& sql) {
        throw StoreError{path_ + ": " + sqlite3_errmsg(db) + " (" + sql.substr(0, 40) + ")"};
    }

    void exec(sqlite3* db, const std::string& sql) {
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, sql);
    }

    // One statement with its values bound in order; `each` sees every row.
    void query(sqlite3* db, const std::string& sql, const std::vector<Value>& values,
               const std::function<void(sqlite3_stmt*)>& each = {}) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) fail(db, sql);
        // Finalizes the statement on every way out, including a throw from fail or from the row
        // callback.
        struct Finalize {
            sqlite3_stmt* s;
            ~Finalize() { sqlite3_finalize(s); }
        } finalize{s};
        for (size_t i = 0; i < values.size(); ++i) {
            // SQLite counts parameters from 1, the vector from 0.
            const int at = static_cast<int>(i + 1);
            if (const int64_t* n = std::get_if<int64_t>(&values[i]))
                sqlite3_bind_int64(s, at, *n);
            else if (const std::string* t = std::get_if<std::string>(&values[i]))
                sqlite3_bind_text(s, at, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
            else {
                const auto& b = std::get<std::vector<uint8_t>>(values[i]);
                sqlite3_bind_blob(s, at, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
            }
        }
        for (;;) {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_DONE) return;
            if (rc != SQLITE_ROW) fail(db, sql);
            if (each) each(s);
        }
    }

    // The text is fetched before its length, because fetching may convert the value and change its
    // byte count. NULL becomes an empty string.
    static std::string text(sqlite3_stmt* s, int col) {
        const unsigned char* t = sqlite3_column_text(s, col);
        return t ? std::string(reinterpret_cast<const char*>(t),
                               static_cast<size_t>(sqlite3_column_bytes(s, col)))
                 : std::string();
    }

    // SQLite returns a null pointer for a blob of no bytes as well as for NULL; both become an
    // empty vector.
    static std::vector<uint8_t> blob(sqlite3_stmt* s, int col) {
        const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(s, col));
        return b ? std::vector<uint8_t>(b, b + sqlite3_column_bytes(s, col))
                 : std::vector<uint8_t>();
    }

    // Relies on the column order of kLapColumns. The place is left for the caller to fill in.
    static BoardLap row(sqlite3_stmt* s) {
        BoardLap l;
        l.id = sqlite3_column_int64(s, 0);
        l.course = sqlite3_column_int(s, 1);
        const std::vector<uint8_t> name = blob(s, 2);
        l.name.assign(name.begin(), name.end());
        l.hundredths = sqlite3_column_int(s, 3);
        l.topSpeed = static_cast<int16_t>(sqlite3_column_int(s, 4));
        l.submitted = text(s, 5);
        l.sha256 = text(s, 6);
        return l;
    }

    int64_t changesOf(sqlite3* db, int course) {
        std::optional<int64_t> n;
        query(db, "SELECT generation FROM course_changes WHERE course = ?", {int64_t(course)},
              [&](sqlite3_stmt* s) { n = sqlite3_column_int64(s, 0); });
        // A missing row is an error rather than a 0, which a caller could take for a real
        // generation.
        if (!n) throw StoreError{path_ + ": course " + std::to_string(course) + " is not counted"};
        return *n;
    }

    int64_t placeOf(sqlite3* db, const BoardLap& l) {
        int64_t place = 0;
        query(db, kPlaceQuery,
              {int64_t(l.course), int64_t(l.hundredths), int64_t(l.hundredths), l.id},
              [&](sqlite3_stmt* s) { place = sqlite3_column_int64(s, 0); });
        return place;
    }

    // Finds one row at most: the ON CONFLICT (sha256) in add needs a unique index on that column.
    std::optional<BoardLap> byDigest(sqlite3* db, const std::string& sha256) {
        std::optional<BoardLap> found;
        query(db, std::string(kLapColumns) + " FROM laps WHERE sha256 = ?", {sha256},
              [&](sqlite3_stmt* s) { found = row(s); });
        if (found) found->place = placeOf(db, *found);
        return found;
    }

    using Conn = ConnectionPool<sqlite3*>::Lease;
    // Declared before pool_ so that it is built first and destroyed last; connect reads it.
    std::string path_;
    ConnectionPool<sqlite3*> pool_;
    // Orders writers within this process only. Those of other processes meet at SQLite's lock and
    // wait for up to the busy timeout.
    std::mutex writing_;
};

}  // namespace

std::unique_ptr<LapStore> openSqliteStore(const std::string& path, std::string& error) {
    // SQLite would take an empty name for a temporary database that is gone once closed, so it is
    // refused.
    if (path.empty()) {
        error = "sqlite: needs a file's path";
        return nullptr;
    }
    auto store = std::make_unique<SqliteStore>(path);
    if (!store->open(error)) return nullptr;
    return store;
}
