// SPDX-License-Identifier: GPL-3.0-or-later
// What every store shares: the choice of engine, the check of what it holds.
#include <openssl/evp.h>

#include <ctime>

#include "board/board.h"

std::unique_ptr<LapStore> openStore(const std::string& db, std::string& error) {
    if (db.rfind("sqlite:", 0) == 0) return openSqliteStore(db.substr(7), error);
    if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0)
        return openPostgresStore(db, error);
    error = "the database must be sqlite:PATH or postgresql://...";
    return nullptr;
}

bool uriHoldsPassword(std::string_view db) {
    const size_t scheme = db.find("://");
    if (scheme == std::string_view::npos ||
        (db.substr(0, scheme) != "postgresql" && db.substr(0, scheme) != "postgres"))
        return false;
    const std::string_view rest = db.substr(scheme + 3);
    const size_t query = rest.find('?');
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos)
        return true;
    if (query == std::string_view::npos) return false;
    for (std::string_view params = rest.substr(query + 1); !params.empty();) {
        const size_t amp = params.find('&');
        const std::string_view param = params.substr(0, amp);
        if (param.substr(0, param.find('=')) == "password") return true;
        params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
    }
    return false;
}

std::vector<std::string> schemaSteps(SchemaEngine engine, int version) {
    const bool pg = engine == SchemaEngine::Postgres;
    if (version == 2) {
        // Every change to a course's laps counts in its generation, so that a
        // board's copy of a table is known to be stale however the change came.
        std::vector<std::string> steps = {
            "CREATE TABLE course_changes (course INTEGER PRIMARY KEY, generation BIGINT NOT "
            "NULL)",
            "INSERT INTO course_changes (course, generation) VALUES (1, 0), (2, 0), (3, 0), "
            "(4, 0), (5, 0), (6, 0), (7, 0), (8, 0), (9, 0), (10, 0), (11, 0), (12, 0)"};
        if (pg) {
            steps.push_back(
                "CREATE FUNCTION laps_changed() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                "IF TG_OP <> 'INSERT' THEN UPDATE course_changes SET generation = generation + "
                "1 WHERE course = OLD.course; END IF; "
                "IF TG_OP <> 'DELETE' THEN UPDATE course_changes SET generation = generation + "
                "1 WHERE course = NEW.course; END IF; RETURN NULL; END $$");
            steps.push_back(
                "CREATE TRIGGER laps_changed AFTER INSERT OR UPDATE OR DELETE ON laps FOR EACH "
                "ROW EXECUTE FUNCTION laps_changed()");
        } else {
            const char* bump =
                "UPDATE course_changes SET generation = generation + 1 WHERE course = ";
            steps.push_back(std::string("CREATE TRIGGER laps_added AFTER INSERT ON laps BEGIN ") +
                            bump + "NEW.course; END");
            steps.push_back(std::string("CREATE TRIGGER laps_removed AFTER DELETE ON laps BEGIN ") +
                            bump + "OLD.course; END");
            steps.push_back(std::string("CREATE TRIGGER laps_changed AFTER UPDATE ON laps BEGIN ") +
                            bump + "OLD.course; " + bump + "NEW.course; END");
        }
        return steps;
    }
    if (version != 1) return {};
    // Names are the score files' bytes, not text: code page 437 as it is.
    return {std::string("CREATE TABLE laps (") +
                (pg ? "id BIGSERIAL PRIMARY KEY, " : "id INTEGER PRIMARY KEY, ") +
                "course INTEGER NOT NULL CHECK (course BETWEEN 1 AND 12), " +
                (pg ? "name BYTEA NOT NULL, " : "name BLOB NOT NULL, ") +
                "hundredths INTEGER NOT NULL CHECK (hundredths > 0), "
                "top_speed INTEGER NOT NULL, "
                "submitted TEXT NOT NULL, "
                "sha256 TEXT NOT NULL UNIQUE, " +
                (pg ? "replay BYTEA NOT NULL)" : "replay BLOB NOT NULL)"),
            "CREATE INDEX laps_place ON laps (course, hundredths, id)"};
}

std::vector<std::string> checkStore(LapStore& store) {
    std::vector<std::string> problems;
    if (std::string e = store.integrity(); !e.empty()) problems.push_back(e);
    store.each([&](const BoardLap& lap, const std::vector<uint8_t>& bytes) {
        const std::string id = "lap " + std::to_string(lap.id);
        if (sha256Hex(bytes.data(), bytes.size()) != lap.sha256) {
            problems.push_back(id + ": its replay is not the one it was stored with");
            return;
        }
        Replay r;
        std::string error;
        if (!decodeReplay(bytes.data(), bytes.size(), r, error)) {
            problems.push_back(id + ": " + error);
            return;
        }
        if (r.track != lap.course || replayBestLap(r) != lap.hundredths ||
            r.topSpeed != lap.topSpeed)
            problems.push_back(id + ": its row does not say what its replay says");
    });
    return problems;
}

std::string sha256Hex(const uint8_t* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data, size, digest, &n, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm t;
    gmtime_r(&now, &t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &t);
    return buf;
}
