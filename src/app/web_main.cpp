// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <string>
#include <vector>

#include "common/session.h"
#include "pc/cp437.h"
#include "platform/platform.h"
#include "platform/present.h"
#include "platform/web/web_platform.h"
#include "records/records.h"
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
    std::vector<uint8_t> file;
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
                file = encodeReplay(r);
            } else {
                sentence = "Not the race the link says (" + title + "):";
                for (const std::string& s : d) sentence += " " + s + ".";
            }
        } catch (const QuitGame&) {
            sentence = "The race was left before its end.";
        }
    }
    showRaceLinkVerdict(same, sentence, file);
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

// The page keeps its last race as the desktop keeps last.rpl, for the page's
// script to send or save; and says once more when the race's lap has been
// written into the course's table, which only the name entry after it does.
class PageRaceKeeper : public RaceReplayHooks {
  public:
    void raceStarted(Replay& r) override {
        pending_ = false;
        RaceReplayHooks::raceStarted(r);
    }

    void recorded(const Replay& r) override {
        file_ = encodeReplay(r);
        track_ = r.track;
        bestLap_ = replayBestLap(r);
        placingBefore_ = lastPlacing;
        pending_ = bestLap_ > 0;
        show(0, "");
    }

    void idle() override {
        if (!pending_) return;
        const Placing& p = lastPlacing;
        if (samePlacing(p, placingBefore_)) return;
        pending_ = false;
        if (p.track == track_ && p.entry.time == bestLap_)
            show(p.place, cp437ToUtf8(p.entry.name.view()));
    }

  private:
    static bool samePlacing(const Placing& a, const Placing& b) {
        return a.track == b.track && a.place == b.place && a.entry.time == b.entry.time &&
               a.entry.topSpeed == b.entry.topSpeed && a.entry.name.view() == b.entry.name.view();
    }

    void show(int place, const std::string& name) const {
        const std::string stem =
            track_ >= 1 && track_ <= kTrackCount ? std::string(TrackCatalogue[track_].stem) : "";
        showLastRace(file_, track_, stem, bestLap_, place, name);
    }

    std::vector<uint8_t> file_;
    int track_ = 0;
    int32_t bestLap_ = 0;
    Placing placingBefore_{};
    bool pending_ = false;
};

// Every race driven on the page goes through a recorder; the menu's course is
// watched beneath it.
int recordedGame(int argc, const char* const* argv) {
    Platform& page = platform();
    CourseWatch watch(page);
    PageRaceKeeper keeper;
    ReplayRecorder recorder(watch, keeper);
    setPlatform(&recorder);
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
    return recordedGame(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    return runWithWeb(argc, argv, playFromTheStart);
}
