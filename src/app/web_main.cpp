// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <string>
#include <vector>

#include "common/session.h"
#include "pc/cp437.h"
#include "platform/platform.h"
#include "platform/present.h"
#include "platform/web/web_platform.h"
#include "replay/replay.h"
#include "shell/shell.h"
#include "track/track.h"

namespace {

std::string seconds(const int16_t t[4]) {
    const int32_t h = ((t[0] * 60 + t[1]) * 60 + t[2]) * 100 + t[3];
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%02d s", h / 100, h % 100);
    return buf;
}

// Plays the race a link holds, with its results, on the page's own clock and
// keyboard, and says whether it came out as the link says: the check
// zuzu-replay from-link makes, the car's points given back by the race.
void playRaceLink(const std::string& link) {
    Platform& page = platform();
    Replay r;
    std::string error, sentence;
    bool same = false;
    if (!decodeReplayLink(link, r, error)) {
        sentence = "This link holds no race that can be played: " + error + ".";
    } else if (const std::string dir = findReplayTrack(r, "./link.rpl", error); dir.empty()) {
        sentence = "This link's race cannot be played here: " + error + ".";
    } else {
        const std::string title = cp437ToUtf8(TrackCatalogue[r.track].title);
        page.enterGraphics();
        ReplayRunOptions options;
        options.points = &r.points;
        options.showResults = true;
        try {
            const std::vector<std::string> d = runReplay(r, dir, page, options);
            same = d.empty();
            if (same) {
                sentence = "The same race, re-run exactly on " + title + ": ";
                int laps = 0;
                for (int k = 0; k < 3; ++k) {
                    const int16_t* t = r.lapTimes[k];
                    if (t[0] == 0 && t[1] == 0 && t[2] == 0 && t[3] == 0) continue;
                    sentence +=
                        (laps++ ? ", lap " : "lap ") + std::to_string(k + 1) + " " + seconds(t);
                }
                if (laps == 0) sentence += "no lap driven";
                sentence += ", top speed " + std::to_string(r.topSpeed) + " km/h.";
            } else {
                sentence = "Not the race the link says (" + title + "):";
                for (const std::string& s : d) sentence += " " + s + ".";
            }
        } catch (const QuitGame&) {
            sentence = "The race was left before its end.";
        }
    }
    showRaceLinkVerdict(same, sentence);
    page.readKey();
    if (page.inGraphics()) page.leaveGraphics();
}

// The page's world table follows the course the menu has chosen: looked at
// whenever the game waits for a key, which the menu does after every move.
class CourseWatch : public PlatformWrapper {
  public:
    using PlatformWrapper::PlatformWrapper;
    int readKey() override {
        if (selectedTrack != shown_ && selectedTrack >= 1 && selectedTrack <= kTrackCount) {
            shown_ = selectedTrack;
            showWorldCourse(shown_, std::string(TrackCatalogue[shown_].stem),
                            cp437ToUtf8(TrackCatalogue[shown_].title));
        }
        return PlatformWrapper::readKey();
    }

  private:
    int shown_ = 0;
};

int watchedGame(int argc, const char* const* argv) {
    Platform& page = platform();
    CourseWatch watch(page);
    setPlatform(&watch);
    struct Restore {
        Platform& p;
        ~Restore() { setPlatform(&p); }
    } restore{page};
    return runGame(argc, argv);
}

// Each game on the page starts the way the program did: from a clean slate.
int playFromTheStart(int argc, const char* const* argv) {
    setShownPalette(pagePalette());
    static bool linkPlayed = false;
    if (!linkPlayed) {
        linkPlayed = true;
        bool tooLong = false;
        const std::string link = webRaceLink(tooLong);
        if (tooLong) {
            showRaceLinkVerdict(false, "This address is longer than any race's link.");
        } else if (!link.empty()) {
            resetGameState();
            gameLanguage = pageLanguage();
            playRaceLink(link);
        }
    }
    resetGameState();
    gameLanguage = pageLanguage();
    setShownPalette(pagePalette());
    return watchedGame(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    return runWithWeb(argc, argv, playFromTheStart);
}
