// SPDX-License-Identifier: GPL-3.0-or-later
// The board's HTTP side: reading the tables, and submissions through a bounded
// pool of verifications, each worker with a process of its own.
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "board/board.h"
#include "pc/cp437.h"
#include "track/track.h"

using nlohmann::json;

namespace {

std::atomic<httplib::Server*> running{nullptr};
std::atomic<bool> stopAsked{false};

// Verifications at most `workers` at once and `queue` waiting; a submission
// beyond that is told to come back later rather than wait in an endless line.
class VerifyPool {
  public:
    VerifyPool(int workers, int queue, const BoardCourses& courses, std::string program,
               double seconds)
        : queue_(size_t(queue)),
          courses_(courses),
          program_(std::move(program)),
          seconds_(seconds) {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    }
    ~VerifyPool() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    // Empty when the queue is full.
    std::optional<std::future<Verdict>> submit(std::vector<uint8_t> body) {
        std::lock_guard lock(mutex_);
        if (jobs_.size() >= queue_) return std::nullopt;
        jobs_.push_back(Job{std::move(body), {}});
        std::future<Verdict> f = jobs_.back().promise.get_future();
        wake_.notify_one();
        return f;
    }

  private:
    struct Job {
        std::vector<uint8_t> body;
        std::promise<Verdict> promise;
    };

    void work() {
        // Each worker keeps its own verifier, started by this thread, which it
        // ends with.
        Verifier verifier(program_, courses_);
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return done_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            try {
                job.promise.set_value(verifier.verify(job.body, seconds_));
            } catch (...) {
                job.promise.set_exception(std::current_exception());
            }
        }
    }

    size_t queue_;
    const BoardCourses& courses_;
    std::string program_;
    double seconds_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool done_ = false;
    std::vector<std::thread> threads_;
};

// Submissions per address: `rate` a second, `burst` at once.
class TokenBuckets {
  public:
    TokenBuckets(double rate, double burst) : rate_(rate), burst_(burst) {}

    // 0 when one may go now, else the seconds until one may.
    int take(const std::string& address) {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        // Forgotten once full again, so that the table holds only the busy.
        if (buckets_.size() > 4096)
            std::erase_if(buckets_, [&](const auto& b) { return level(b.second, now) >= burst_; });
        auto [it, fresh] = buckets_.try_emplace(address, Bucket{burst_, now});
        Bucket& b = it->second;
        b.tokens = level(b, now);
        b.at = now;
        if (b.tokens >= 1) {
            b.tokens -= 1;
            return 0;
        }
        return rate_ > 0 ? static_cast<int>((1 - b.tokens) / rate_) + 1 : 3600;
    }

  private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point at;
    };
    double level(const Bucket& b, std::chrono::steady_clock::time_point now) const {
        const double s = std::chrono::duration<double>(now - b.at).count();
        return std::min(burst_, b.tokens + s * rate_);
    }
    double rate_, burst_;
    std::mutex mutex_;
    std::map<std::string, Bucket> buckets_;
};

// httplib's own pool queues every accepted connection; this one makes the
// acceptor wait instead once `limit` are waiting, so the backlog stays the
// kernel's, which is bounded.
class BoundedTaskQueue : public httplib::TaskQueue {
  public:
    BoundedTaskQueue(size_t threads, size_t limit) : limit_(limit) {
        for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    }
    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return jobs_.size() < limit_ || done_; });
        jobs_.push_back(std::move(fn));
        wake_.notify_one();
    }
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        room_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return done_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                fn = std::move(jobs_.front());
                jobs_.pop_front();
                room_.notify_one();
            }
            fn();
        }
    }
    size_t limit_;
    std::mutex mutex_;
    std::condition_variable wake_, room_;
    std::deque<std::function<void()>> jobs_;
    bool done_ = false;
    std::vector<std::thread> threads_;
};

// Where the browser build asks whether a board serves it.
constexpr char kPageBoardFile[] = "/play/board.json";

json lapJson(const BoardLap& l) {
    return {{"id", l.id},
            {"course", l.course},
            {"place", l.place},
            {"name", cp437ToUtf8(l.name)},
            {"hundredths", l.hundredths},
            {"top_speed", l.topSpeed},
            {"submitted", l.submitted}};
}

void sendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& why) {
    sendJson(res, status, {{"error", why}});
}

// Each course's first page as last read, with the generation it was read at:
// served again only while the database says that generation is still the
// course's, so that no board serves a table another board or `remove` changed.
// Asking is one small query a read; a stale page comes back with the answer's
// generation, read as one with it.
class FirstPages {
  public:
    std::string read(int course, LapStore& store) {
        Generation known;
        std::shared_ptr<const std::string> kept;
        {
            std::lock_guard lock(mutex_);
            known = pages_[course].generation;
            kept = pages_[course].body;
        }
        FirstLaps now = store.firstLaps(course, kBoardTableRows, known);
        if (!now.changed && kept) return *kept;
        json out = json::array();
        for (const BoardLap& l : now.laps) out.push_back(lapJson(l));
        auto body = std::make_shared<const std::string>(out.dump());
        std::lock_guard lock(mutex_);
        pages_[course] = Page{now.generation, body};
        return *body;
    }

  private:
    struct Page {
        Generation generation;
        std::shared_ptr<const std::string> body;
    };
    std::mutex mutex_;
    Page pages_[kTrackCount + 1];
};

}  // namespace

bool runBoard(const BoardOptions& o, LapStore& store, const BoardCourses& courses,
              const std::function<void(int port)>& listening, std::string& error) {
    stopAsked.store(false);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int workers = o.workers > 0 ? o.workers : cores;
    const int queue = o.queue > 0 ? o.queue : 4 * workers;
    const int threads = o.threads > 0 ? o.threads : workers + queue + 8;
    VerifyPool pool(workers, queue, courses, o.verifier, o.verifySeconds);
    TokenBuckets buckets(o.ratePerSecond, o.burst);
    FirstPages firstPages;

    httplib::Server server;
    server.new_task_queue = [threads] {
        return new BoundedTaskQueue(size_t(threads), size_t(threads) * 8);
    };
    server.set_payload_max_length(kBoardMaxBody);
    // Small answers go out at once, not after the peer's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(2);
    server.set_read_timeout(10);
    server.set_write_timeout(10);
    if (o.log)
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::fprintf(stderr, "%s %s %s %d %zu\n", req.remote_addr.c_str(), req.method.c_str(),
                         req.path.c_str(), res.status, res.body.size());
        });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
            std::string why = "the board cannot answer now";
            try {
                std::rethrow_exception(e);
            } catch (const StoreError& s) {
                std::fprintf(stderr, "zuzu-board: %s\n", s.what.c_str());
            } catch (const std::exception& x) {
                std::fprintf(stderr, "zuzu-board: %s\n", x.what());
            } catch (...) {
            }
            res.set_header("Retry-After", "5");
            sendError(res, 503, why);
        });
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return;
        if (res.status == 413) {
            sendError(res, 413, "the replay is larger than 2 MiB");
            return;
        }
        if (res.status == 404 && req.path.rfind("/play/", 0) != 0)
            sendError(res, 404, "there is nothing at " + req.path);
    });

    // Before the body is read: a submission is the replay file itself. And the
    // page's board.json, whose copy in the browser build says "no board": served
    // here, it tells the page where the board's API is, on its own origin.
    const bool servesPage = !o.webDir.empty();
    server.set_pre_routing_handler(
        [servesPage](const httplib::Request& req, httplib::Response& res) {
            if (servesPage && req.method == "GET" && req.path == kPageBoardFile) {
                res.set_header("Cache-Control", "no-cache");
                sendJson(res, 200, {{"api", "/api/v1"}});
                return httplib::Server::HandlerResponse::Handled;
            }
            if (req.method != "POST" || req.path != "/api/v1/laps" ||
                req.get_header_value("Content-Type") == "application/octet-stream")
                return httplib::Server::HandlerResponse::Unhandled;
            sendError(res, 415, "a replay is sent as application/octet-stream");
            return httplib::Server::HandlerResponse::Handled;
        });

    server.Post("/api/v1/laps", [&](const httplib::Request& req, httplib::Response& res) {
        std::string name, why;
        if (!req.has_param("name")) {
            sendError(res, 422, "the lap needs a name");
            return;
        }
        if (const int wait = buckets.take(req.remote_addr); wait > 0) {
            res.set_header("Retry-After", std::to_string(wait));
            sendError(res, 429, "too many laps from one address; try again later");
            return;
        }
        const auto* data = reinterpret_cast<const uint8_t*>(req.body.data());
        Replay r;
        if (!screenSubmission(req.get_param_value("name"), data, req.body.size(), courses, name, r,
                              why)) {
            sendError(res, 422, why);
            return;
        }
        const std::string digest = sha256Hex(data, req.body.size());
        if (std::optional<BoardLap> there = store.findDigest(digest)) {
            json body = lapJson(*there);
            body["duplicate"] = true;
            sendJson(res, 200, body);
            return;
        }
        std::optional<std::future<Verdict>> pending =
            pool.submit(std::vector<uint8_t>(data, data + req.body.size()));
        if (!pending) {
            res.set_header("Retry-After", "2");
            sendError(res, 503, "the board is busy verifying; try again in a moment");
            return;
        }
        const Verdict v = pending->get();
        if (v.late) {
            res.set_header("Retry-After", "10");
            sendError(res, 503, v.error);
            return;
        }
        if (!v.believed) {
            sendError(res, 422, v.error);
            return;
        }
        NewLap lap;
        lap.course = v.course;
        lap.name = name;
        lap.hundredths = v.hundredths;
        lap.topSpeed = v.topSpeed;
        lap.submitted = utcNow();
        lap.sha256 = digest;
        lap.replay.assign(data, data + req.body.size());
        bool existed = false;
        const BoardLap stored = store.add(lap, existed);
        json body = lapJson(stored);
        if (existed) body["duplicate"] = true;
        sendJson(res, existed ? 200 : 201, body);
    });

    server.Get("/api/v1/courses", [&](const httplib::Request&, httplib::Response& res) {
        json out = json::array();
        for (int t = 1; t <= kTrackCount; ++t) {
            const std::vector<BoardLap> best = store.laps(t, 1, 0);
            out.push_back({{"course", t},
                           {"stem", std::string(TrackCatalogue[t].stem)},
                           {"title", cp437ToUtf8(TrackCatalogue[t].title)},
                           {"laps", store.count(t)},
                           {"record", best.empty() ? json(nullptr) : lapJson(best.front())}});
        }
        sendJson(res, 200, out);
    });

    server.Get(R"(/api/v1/courses/([^/]+)/laps)", [&](const httplib::Request& req,
                                                      httplib::Response& res) {
        const std::optional<int64_t> course = boardNumber(req.matches[1].str(), 1, kTrackCount);
        if (!course) {
            sendError(res, 404, "there are courses 1 to 12");
            return;
        }
        std::optional<int64_t> limit = kBoardTableRows, offset = 0;
        if (req.has_param("limit")) limit = boardNumber(req.get_param_value("limit"), 1, 100);
        if (req.has_param("offset"))
            offset = boardNumber(req.get_param_value("offset"), 0, int64_t(1) << 40);
        if (!limit || !offset) {
            sendError(res, 400, "limit is 1 to 100 and offset 0 or more");
            return;
        }
        res.status = 200;
        if (*limit == kBoardTableRows && *offset == 0) {
            res.set_content(firstPages.read(int(*course), store), "application/json");
            return;
        }
        json out = json::array();
        for (const BoardLap& l : store.laps(int(*course), int(*limit), *offset))
            out.push_back(lapJson(l));
        res.set_content(out.dump(), "application/json");
    });

    server.Get(R"(/api/v1/laps/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
        const std::optional<int64_t> id = boardNumber(req.matches[1].str(), 1, INT64_MAX / 10);
        std::optional<BoardLap> lap;
        if (id) lap = store.lap(*id);
        if (!lap) {
            sendError(res, 404, "there is no lap " + std::string(req.matches[1]));
            return;
        }
        sendJson(res, 200, lapJson(*lap));
    });

    server.Get(
        R"(/api/v1/laps/([^/]+)/replay)", [&](const httplib::Request& req, httplib::Response& res) {
            const std::optional<int64_t> id = boardNumber(req.matches[1].str(), 1, INT64_MAX / 10);
            std::optional<std::vector<uint8_t>> bytes;
            if (id) bytes = store.replay(*id);
            if (!bytes) {
                sendError(res, 404, "there is no lap " + std::string(req.matches[1]));
                return;
            }
            res.set_header("Content-Disposition",
                           "attachment; filename=\"lap-" + std::to_string(*id) + ".rpl\"");
            res.set_content(std::string(bytes->begin(), bytes->end()), "application/octet-stream");
        });

    server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(boardPage(store), "text/html; charset=utf-8");
    });

    // httplib refuses paths that climb out of the folder (.. and the like) and
    // serves only regular files under it.
    if (!o.webDir.empty() && !server.set_mount_point("/play", o.webDir)) {
        error = "cannot serve " + o.webDir + ": not a folder";
        return false;
    }

    int port = o.port;
    if (port == 0) {
        port = server.bind_to_any_port(o.host);
        if (port < 0) port = -1;
    } else if (!server.bind_to_port(o.host, port)) {
        port = -1;
    }
    if (port < 0) {
        error = "cannot listen on " + o.host + ":" + std::to_string(o.port);
        return false;
    }
    running.store(&server);
    if (stopAsked.load()) server.stop();
    if (listening) listening(port);
    server.listen_after_bind();
    running.store(nullptr);
    return true;
}

void stopBoard() {
    stopAsked.store(true);
    if (httplib::Server* s = running.load()) s->stop();
}
