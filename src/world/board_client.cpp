// SPDX-License-Identifier: GPL-3.0-or-later
#include <httplib.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "settings/settings.h"
#include "world/world.h"

struct BoardCancel::State {
    std::mutex mutex;
    bool cancelled = false;
    std::set<httplib::Client*> inFlight;
};

BoardCancel::BoardCancel() : state_(new State) {}

BoardCancel::~BoardCancel() {
    delete state_;
}

void BoardCancel::cancel() {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    for (httplib::Client* c : state_->inFlight) c->stop();
}

bool BoardCancel::cancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

namespace {

// The board's address split for the client: scheme, host and port, then the
// path every request goes below.
struct Address {
    std::string origin;
    std::string base;
};

bool splitAddress(std::string_view board, Address& a) {
    if (!isBoardAddress(board)) return false;
    const size_t hostAt = board.find("://") + 3;
    const size_t slash = board.find('/', hostAt);
    a.origin = std::string(board.substr(0, slash));
    a.base = slash == std::string_view::npos ? "" : std::string(board.substr(slash));
    while (!a.base.empty() && a.base.back() == '/') a.base.pop_back();
    return true;
}

// Registers the client with the cancel for as long as its request runs.
class Ticket {
  public:
    Ticket(BoardCancel* c, httplib::Client& client) : cancel_(c), client_(client) {
        if (!cancel_) return;
        std::lock_guard lock(cancel_->state().mutex);
        refused_ = cancel_->state().cancelled;
        if (!refused_) cancel_->state().inFlight.insert(&client_);
    }
    ~Ticket() {
        if (!cancel_) return;
        std::lock_guard lock(cancel_->state().mutex);
        cancel_->state().inFlight.erase(&client_);
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    bool refused() const { return refused_; }

  private:
    BoardCancel* cancel_;
    httplib::Client& client_;
    bool refused_ = false;
};

BoardReply send(const std::string& board, httplib::Request& req, const BoardTimeouts& t) {
    BoardReply reply;
    Address a;
    if (!splitAddress(board, a)) {
        reply.failure = "the board's address is not one the game can use";
        return reply;
    }
    httplib::Client client(a.origin);
    client.set_connection_timeout(std::chrono::milliseconds(t.connectMs));
    client.set_read_timeout(std::chrono::milliseconds(t.readMs));
    client.set_write_timeout(std::chrono::milliseconds(t.readMs));
    req.path = a.base + req.path;
    bool tooLong = false;
    req.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) {
        if (reply.body.size() + n > kBoardAnswerMax) {
            tooLong = true;
            return false;
        }
        reply.body.append(data, n);
        return true;
    };
    Ticket ticket(t.cancel, client);
    if (ticket.refused()) {
        reply.failure = "the game is ending";
        return reply;
    }
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    if (!client.send(req, res, error)) {
        reply.failure =
            tooLong ? "its answer is larger than any the board gives" : httplib::to_string(error);
        reply.body.clear();
        return reply;
    }
    reply.status = res.status;
    const std::string after = res.get_header_value("Retry-After");
    if (!after.empty() && after.size() <= 6 &&
        std::all_of(after.begin(), after.end(), [](char c) { return c >= '0' && c <= '9'; }))
        reply.retryAfter = std::stoi(after);
    return reply;
}

}  // namespace

BoardReply boardGet(const std::string& board, const std::string& target,
                    const BoardTimeouts& timeouts) {
    httplib::Request req;
    req.method = "GET";
    req.path = target;
    return send(board, req, timeouts);
}

BoardReply boardPostLap(const std::string& board, std::string_view name, const std::string& replay,
                        const BoardTimeouts& timeouts) {
    httplib::Request req;
    req.method = "POST";
    req.path = httplib::append_query_params("/api/v1/laps", {{"name", std::string(name)}});
    req.body = replay;
    req.set_header("Content-Type", "application/octet-stream");
    return send(board, req, timeouts);
}

nlohmann::json boardJson(const BoardReply& reply) {
    return nlohmann::json::parse(reply.body, nullptr, false);
}

std::string boardSentence(const std::string& board, const BoardReply& reply) {
    if (!reply.answered())
        return "the board at " + board + " cannot be reached (" + reply.failure + ")";
    const nlohmann::json answer = boardJson(reply);
    if (answer.is_object() && answer.contains("error") && answer["error"].is_string())
        return answer["error"].get<std::string>();
    return "the board answered " + std::to_string(reply.status) +
           (reply.status == 503 || reply.status == 429 ? "; try again later" : "");
}
