// SPDX-License-Identifier: GPL-3.0-or-later
// The world board's figures, each a ratio of two things measured in the same run:
// a verification against a plain headless run of the same race, and a course's
// top 20 read over HTTP against a bare endpoint of the same HTTP library that
// answers a fixed body, on SQLite and (when the environment names a PostgreSQL
// server, as pg_virtualenv does) on PostgreSQL, as the environment says and,
// when bench/board_bench_pg.sh names it, over the Unix socket.
#include <httplib.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <thread>

#include "board/recorded_races.h"

namespace {

using Clock = std::chrono::steady_clock;

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double msOf(F f) {
    const auto t = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void verification() {
    std::printf(
        "verification against a plain headless run of the same race (median of 15, on one "
        "CPU)\n");
    // All on the CPU this starts on, the verifier too (it inherits it), so that
    // neither side is timed on a core whose caches are cold; given back after.
    cpu_set_t all, one;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    for (int track : {1, 8, 12}) {
        const Replay& r = autopilotRace(track);
        const std::vector<uint8_t> bytes = encodeReplay(r);
        // In turn, so that both meet the same caches and the same machine.
        std::vector<double> races, checks, processes;
        // As the board runs it: in a verifier process kept from race to race,
        // started before the first timed run, as a board's is after its first lap.
        Verifier verifier(ZUZU_BOARD_BINARY, shippedCourses());
        if (!verifier.verify(bytes, 60).believed) std::abort();
        for (int i = 0; i < 15; ++i) {
            races.push_back(msOf([&] {
                HeadlessPlatform headless;
                runReplay(r, shippedCourses().dir, headless);
            }));
            checks.push_back(msOf([&] {
                HeadlessPlatform quiet;
                if (!verifyReplay(bytes.data(), bytes.size(), shippedCourses(), quiet).believed)
                    std::abort();
            }));
            processes.push_back(msOf([&] {
                if (!verifier.verify(bytes, 60).believed) std::abort();
            }));
        }
        const double plain = medianOf(races), check = medianOf(checks);
        const double process = medianOf(processes);
        std::printf(
            "  %-12s %6u frames  race %7.2f ms  verification %7.2f ms  ratio %.3f"
            "  in the board's verifier %7.2f ms  ratio %.3f\n",
            std::string(TrackCatalogue[track].title).c_str(), r.frames, plain, check, check / plain,
            process, process / plain);
    }
    sched_setaffinity(0, sizeof all, &all);
}

// Requests a second on `path` from `clients` keep-alive connections for `seconds`.
double throughput(int port, const std::string& path, int clients, double seconds) {
    std::atomic<long> done{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            while (Clock::now() < end) {
                auto r = c.Get(path.c_str());
                if (!r || r->status != 200) failed = true;
                ++done;
            }
        });
    for (std::thread& t : threads) t.join();
    if (failed) std::fprintf(stderr, "board-bench: a request to %s failed\n", path.c_str());
    return done / seconds;
}

void reading(const std::string& db, const std::string& label) {
    std::string error;
    std::unique_ptr<LapStore> store = openStore(db, error);
    if (!store) {
        std::fprintf(stderr, "board-bench: %s\n", error.c_str());
        return;
    }
    for (int i = 0; i < 200; ++i) {
        NewLap l;
        l.course = 1;
        l.name = "Pilot " + std::to_string(i);
        l.hundredths = 600 + (i * 37) % 400;
        l.topSpeed = 190;
        l.submitted = utcNow();
        l.replay = {uint8_t(i), uint8_t(i >> 8), 1, 2, 3};
        l.sha256 = sha256Hex(l.replay.data(), l.replay.size());
        bool existed;
        store->add(l, existed);
    }
    BoardOptions options;
    options.verifier = ZUZU_BOARD_BINARY;
    options.port = 0;
    options.log = false;
    std::atomic<int> port{0};
    std::thread board([&] {
        runBoard(
            options, *store, shippedCourses(), [&](int p) { port = p; }, error);
    });
    while (!port) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string path = "/api/v1/courses/1/laps?limit=20";
    httplib::Client probe("127.0.0.1", port);
    const std::string body = probe.Get(path.c_str())->body;

    httplib::Server bare;
    bare.set_tcp_nodelay(true);
    bare.set_keep_alive_max_count(1000);
    bare.Get("/fixed", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/json");
    });
    const int barePort = bare.bind_to_any_port("127.0.0.1");
    std::thread bareThread([&] { bare.listen_after_bind(); });
    while (!bare.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    constexpr int kClients = 4;
    constexpr double kSeconds = 3;
    // In turn, twice, so that neither gets only the machine's quieter moments.
    double top = 0, fixed = 0;
    for (int round = 0; round < 2; ++round) {
        fixed += throughput(barePort, "/fixed", kClients, kSeconds / 2);
        top += throughput(port, path, kClients, kSeconds / 2);
    }
    std::printf("  %-27s top 20 %8.0f req/s  bare endpoint %8.0f req/s  ratio %.3f (%zu bytes)\n",
                label.c_str(), top / 2, fixed / 2, top / fixed, body.size());
    stopBoard();
    board.join();
    bare.stop();
    bareThread.join();
}

// Submissions at a steady offered rate, each a lap of its own, for `seconds`:
// the median and the 99th percentile of the answers' times, in ms.
std::pair<double, double> submitting(int port, const std::vector<std::vector<uint8_t>>& laps,
                                     size_t& next, double rate, double seconds) {
    const size_t count = size_t(rate * seconds);
    std::vector<double> ms(count, 0);
    std::atomic<size_t> taken{0};
    const auto start = Clock::now() + std::chrono::milliseconds(50);
    const size_t first = next;
    next += count;
    std::vector<std::thread> senders;
    for (int t = 0; t < 48; ++t)
        senders.emplace_back([&] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(60);
            for (size_t i; (i = taken++) < count;) {
                const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(i / rate));
                std::this_thread::sleep_until(due);
                const auto& lap = laps[(first + i) % laps.size()];
                auto r = c.Post("/api/v1/laps?name=Bench", std::string(lap.begin(), lap.end()),
                                "application/octet-stream");
                // From when it was due, so that a queue in front of the board counts.
                ms[i] = std::chrono::duration<double, std::milli>(Clock::now() - due).count();
                if (!r || (r->status != 201 && r->status != 200)) ms[i] = 1e9;
            }
        });
    for (std::thread& t : senders) t.join();
    std::sort(ms.begin(), ms.end());
    return {ms[count / 2], ms[std::min(count - 1, count * 99 / 100)]};
}

void submissions() {
    std::printf(
        "submissions a second against the answers' median and 99th percentile "
        "(SQLite, every lap a new one)\n");
    std::vector<std::vector<uint8_t>> laps;
    for (int k = 1; k <= 10300; ++k) {
        Replay r = autopilotRace(1 + k % kTrackCount);
        for (size_t i = 3; i < r.clock.size(); ++i) shiftReading(r.clock[i], k);
        laps.push_back(mended(r));
    }
    char tmpl[] = "/tmp/zuzu-board-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::string error;
    std::unique_ptr<LapStore> store = openStore("sqlite:" + dir + "/submit.sqlite", error);
    BoardOptions options;
    options.verifier = ZUZU_BOARD_BINARY;
    options.port = 0;
    options.log = false;
    options.ratePerSecond = 1e6;
    options.burst = 1e6;
    std::atomic<int> port{0};
    std::thread board([&] {
        runBoard(
            options, *store, shippedCourses(), [&](int p) { port = p; }, error);
    });
    while (!port) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    size_t next = 0;
    // A board that has run a while: every worker's verifier started.
    const unsigned warm = 2 * std::max(1u, std::thread::hardware_concurrency());
    submitting(port, laps, next, warm * 1000.0, 0.001);
    double best = 0, unloaded = 0;
    // Against the median of the lightest load: a board that has fallen behind
    // has a long median too.
    for (double rate : {5.0, 10.0, 20.0, 40.0, 80.0, 160.0, 320.0, 640.0, 1280.0, 2560.0}) {
        if (next + size_t(rate * 2) > laps.size()) break;
        const auto [median, p99] = submitting(port, laps, next, rate, 2);
        if (unloaded == 0) unloaded = median;
        std::printf("  %5.0f a second: median %8.1f ms, 99th percentile %8.1f ms\n", rate, median,
                    p99);
        if (p99 < 10 * unloaded && best == rate / 2) best = rate;
        if (best == 0 && p99 < 10 * unloaded) best = rate;
    }
    std::printf(
        "  the 99th percentile stays under ten times the unloaded median (%.1f ms) up "
        "to %.0f a second\n",
        unloaded, best);
    stopBoard();
    board.join();
    std::filesystem::remove_all(dir);
}

}  // namespace

// With parts named (verification, reading, submissions), only those.
int main(int argc, char** argv) {
    const auto runs = [&](std::string_view part) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (argv[i] == part) return true;
        return false;
    };
    if (runs("verification")) verification();
    if (runs("reading")) {
        std::printf(
            "a course's top 20 over HTTP against a bare endpoint of the same library "
            "(4 keep-alive clients)\n");
        char tmpl[] = "/tmp/zuzu-board-bench-XXXXXX";
        const std::string dir = mkdtemp(tmpl);
        reading("sqlite:" + dir + "/bench.sqlite", "SQLite");
        if (const char* socket = std::getenv("ZUZU_BENCH_PG_SOCKET"))
            reading(socket, "PostgreSQL, Unix socket");
        if (const char* host = std::getenv("PGHOST"))
            reading("postgresql://", std::string("PostgreSQL, PGHOST=") + host);
        std::filesystem::remove_all(dir);
    }
    if (runs("submissions")) submissions();
    return 0;
}
