// SPDX-License-Identifier: GPL-3.0-or-later
#include <emscripten.h>

#include <string>
#include <vector>

#include "platform/web/web_platform.h"

// race_link.js
EM_JS(int, zuzu_race_link_text, (char* out, int size), {
    var t = window.zuzuRaceLink ? window.zuzuRaceLink.text() : "";
    var n = lengthBytesUTF8(t);
    if (n + 1 > size) return -1;
    stringToUTF8(t, out, size);
    return n;
});

EM_JS(void, zuzu_race_link_verdict,
      (int same, const char* sentence, const uint8_t* replay, int size), {
          if (window.zuzuRaceLink)
              window.zuzuRaceLink.verdict(!!same, UTF8ToString(sentence),
                                          size > 0 ? HEAPU8.slice(replay, replay + size) : null);
      });

namespace {

// Far beyond any race's link; an address that long is no link of ours.
constexpr int kMaxLink = 1 << 20;

}  // namespace

std::string webRaceLink(bool& tooLong) {
    std::vector<char> text(4096);
    int n = zuzu_race_link_text(text.data(), static_cast<int>(text.size()));
    if (n < 0) {
        text.resize(kMaxLink);
        n = zuzu_race_link_text(text.data(), kMaxLink);
    }
    tooLong = n < 0;
    return n > 0 ? std::string(text.data(), static_cast<size_t>(n)) : std::string();
}

void showRaceLinkVerdict(bool same, const std::string& sentence,
                         const std::vector<uint8_t>& replay) {
    zuzu_race_link_verdict(same, sentence.c_str(), replay.data(), static_cast<int>(replay.size()));
}
