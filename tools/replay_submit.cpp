// SPDX-License-Identifier: GPL-3.0-or-later
#include "replay_submit.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "replay/replay.h"
#include "settings/settings.h"
#include "track/track.h"
#include "world/world.h"

int submitReplay(const std::string& path, const std::string& board, const std::string& name) {
    Replay r;
    std::string error;
    std::vector<uint8_t> bytes;
    if (!loadReplayFile(path, r, error, &bytes)) {
        std::fprintf(stderr, "zuzu-replay: %s\n", error.c_str());
        return 2;
    }
    const std::string body(bytes.begin(), bytes.end());
    if (!isBoardAddress(board)) {
        std::fprintf(stderr,
                     "zuzu-replay: the board's address must be http://HOST[:PORT][/PATH] or "
                     "https://..., not %s\n",
                     board.c_str());
        return 2;
    }
    const BoardReply res = boardPostLap(board, name, body);
    const nlohmann::json answer = boardJson(res);
    // 200: the same race was sent before, and stands where it stands now.
    if ((res.status == 201 || res.status == 200) && answer.is_object() &&
        answer.contains("place")) {
        const int64_t h = answer.value("hundredths", int64_t(0));
        std::printf("%s: place %lld on %s, %lld.%02lld s%s\n", path.c_str(),
                    static_cast<long long>(answer.value("place", int64_t(0))),
                    std::string(TrackCatalogue[r.track].title).c_str(),
                    static_cast<long long>(h / 100), static_cast<long long>(h % 100),
                    res.status == 200 ? " (sent before)" : "");
        return 0;
    }
    if (!res.answered()) {
        std::fprintf(stderr, "zuzu-replay: %s\n", boardSentence(board, res).c_str());
        return 1;
    }
    const std::string sentence = boardSentence(board, res);
    if (answer.is_object() && answer.contains("error") && answer["error"].is_string()) {
        std::fprintf(stderr, "zuzu-replay: the board did not take %s: %s\n", path.c_str(),
                     sentence.c_str());
        return 1;
    }
    std::fprintf(stderr, "zuzu-replay: %s\n", sentence.c_str());
    return 1;
}
