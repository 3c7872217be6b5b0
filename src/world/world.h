// SPDX-License-Identifier: GPL-3.0-or-later
// The game's side of the world board: talking to a board over HTTP, and the
// outbox, which keeps every lap placed here until the board has it.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

// --- talking to a board ---

// Cuts requests short from another thread: cancel() ends every request in
// flight under it at once, and every later one before it starts.
class BoardCancel {
  public:
    BoardCancel();
    ~BoardCancel();
    BoardCancel(const BoardCancel&) = delete;
    BoardCancel& operator=(const BoardCancel&) = delete;
    void cancel();
    bool cancelled() const;

    struct State;
    State& state() { return *state_; }

  private:
    State* state_;
};

// How long a request may wait: to connect, and for each read of the answer
// (the board runs a race again before it answers a lap, so reads wait longer);
// and what may cut it short.
struct BoardTimeouts {
    int connectMs = 5000;
    int readMs = 60000;
    BoardCancel* cancel = nullptr;
};

// The most a board's answer may hold; more is refused unread. A replay is at
// most 2 MiB on the board.
constexpr size_t kBoardAnswerMax = 4u << 20;

struct BoardReply {
    int status = 0;       // 0: no answer came
    std::string body;     // as it came, at most kBoardAnswerMax bytes
    std::string failure;  // why no answer came
    int retryAfter = 0;   // seconds, when the board said so
    bool answered() const { return status != 0; }
};

// Every request refuses an address isBoardAddress (settings.h) does not take.

// GET of `target` (a path with its query, "/api/v1/courses/1/laps?limit=1")
// below the board's address.
BoardReply boardGet(const std::string& board, const std::string& target,
                    const BoardTimeouts& timeouts = {});

// Sends a replay file's bytes as a lap under `name` (UTF-8).
BoardReply boardPostLap(const std::string& board, std::string_view name, const std::string& replay,
                        const BoardTimeouts& timeouts = {});

// The reply's body as JSON; a discarded value when it is none.
nlohmann::json boardJson(const BoardReply& reply);

// What the board said of a request it did not answer with what was asked: its
// own sentence when it gave one, else what happened, for one line of output.
std::string boardSentence(const std::string& board, const BoardReply& reply);
