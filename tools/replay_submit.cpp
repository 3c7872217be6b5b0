// SPDX-License-Identifier: GPL-3.0-or-later
#include "replay_submit.h"

#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

#include "replay/replay.h"
#include "track/track.h"

int submitReplay(const std::string& path, const std::string& board, const std::string& name) {
    Replay r;
    std::string error;
    if (!loadReplayFile(path, r, error)) {
        std::fprintf(stderr, "zuzu-replay: %s\n", error.c_str());
        return 2;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (board.rfind("http://", 0) != 0) {
        std::fprintf(stderr, "zuzu-replay: the board's address must begin with http://, not %s\n",
                     board.c_str());
        return 2;
    }
    httplib::Client client(board);
    client.set_connection_timeout(10);
    client.set_read_timeout(60);  // the board runs the race before it answers
    const httplib::Params query{{"name", name}};
    const std::string target = httplib::append_query_params("/api/v1/laps", query);
    const httplib::Result res = client.Post(target, body, "application/octet-stream");
    if (!res) {
        std::fprintf(stderr, "zuzu-replay: the board at %s cannot be reached (%s)\n", board.c_str(),
                     httplib::to_string(res.error()).c_str());
        return 1;
    }
    const nlohmann::json answer = nlohmann::json::parse(res->body, nullptr, false);
    // 200: the same race was sent before, and stands where it stands now.
    if ((res->status == 201 || res->status == 200) && answer.is_object() &&
        answer.contains("place")) {
        const int64_t h = answer.value("hundredths", int64_t(0));
        std::printf("%s: place %lld on %s, %lld.%02lld s%s\n", path.c_str(),
                    static_cast<long long>(answer.value("place", int64_t(0))),
                    std::string(TrackCatalogue[r.track].title).c_str(),
                    static_cast<long long>(h / 100), static_cast<long long>(h % 100),
                    res->status == 200 ? " (sent before)" : "");
        return 0;
    }
    if (answer.is_object() && answer.contains("error") && answer["error"].is_string()) {
        std::fprintf(stderr, "zuzu-replay: the board did not take %s: %s\n", path.c_str(),
                     answer["error"].get<std::string>().c_str());
        return 1;
    }
    std::fprintf(stderr, "zuzu-replay: the board answered %d%s\n", res->status,
                 res->status == 503 || res->status == 429 ? "; try again later" : "");
    return 1;
}
