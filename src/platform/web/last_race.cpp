// SPDX-License-Identifier: GPL-3.0-or-later
#include <emscripten.h>

#include "platform/web/web_platform.h"

// A fresh object for each change, so that a script that kept the one before
// keeps it as it was.
EM_JS(void, zuzu_last_race,
      (const uint8_t* bytes, int size, int track, const char* stem, const char* title, int bestLap,
       int place, const char* name),
      {
          var race = {
              bytes : HEAPU8.slice(bytes, bytes + size),
              track : track,
              stem : UTF8ToString(stem),
              title : UTF8ToString(title),
              bestLap : bestLap,
              placed : place > 0,
              place : place,
              name : UTF8ToString(name)
          };
          window.zuzuLastRace = race;
          window.dispatchEvent(new CustomEvent('zuzu-last-race', {detail : race}));
      });

void showLastRace(const std::vector<uint8_t>& replay, int track, const std::string& stem,
                  const std::string& title, int bestLap, int place, const std::string& name) {
    zuzu_last_race(replay.data(), static_cast<int>(replay.size()), track, stem.c_str(),
                   title.c_str(), bestLap, place, name.c_str());
}
