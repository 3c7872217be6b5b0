// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <memory>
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

// The page's side of the world board: the world table follows the course the
// menu has chosen, looked at whenever the game waits for a key (the menu does
// after every move); and the world record the page's script has checked races
// beside the player as a ghost, drawn as the desktop draws its own: over the
// picture shown, frame by frame as the race counts them (a 3 ms pause while a
// keyboard handler is in), on its own course only.
class PageWorld : public PlatformWrapper {
  public:
    explicit PageWorld(Platform& inner) : PlatformWrapper(inner) {
        current = this;
        receiveWorldGhosts(offered);
        setPageOverlay(drawGhost, this);
        // The menu opens on the first course: its table is there from the title on.
        tellCourse(selectedTrack >= 1 && selectedTrack <= kTrackCount ? selectedTrack : 1);
    }
    ~PageWorld() override {
        setPageOverlay(nullptr, nullptr);
        receiveWorldGhosts(nullptr);
        current = nullptr;
    }

    int readKey() override {
        if (selectedTrack != shown_ && selectedTrack >= 1 && selectedTrack <= kTrackCount)
            tellCourse(selectedTrack);
        return PlatformWrapper::readKey();
    }

    void setKeyboardHandler(KeyboardByteHandler h) override {
        if (h && !racing_) {
            racing_ = true;
            frame_ = 0;
            racingWith_ = ghostFor(selectedTrack);
        } else if (!h) {
            racing_ = false;
            racingWith_.reset();
        }
        PlatformWrapper::setKeyboardHandler(h);
    }

    void pause(int ms) override {
        PlatformWrapper::pause(ms);
        if (racing_ && ms == kFramePause) ++frame_;
    }

  private:
    void tellCourse(int track) {
        shown_ = track;
        showWorldCourse(track, std::string(TrackCatalogue[track].stem),
                        cp437ToUtf8(TrackCatalogue[track].title));
    }

    // The ghost of a race on `track` as the game loads it: a ghost from another
    // course, or another version of this one, would drive through its walls.
    std::shared_ptr<const Replay> ghostFor(int track) const {
        if (!ghost_ || ghost_->track != track) return nullptr;
        uint32_t crc = 0, size = 0;
        if (!fileChecksum(trackFileName(track), crc, size) || crc != ghost_->trackChecksum ||
            size != ghost_->trackSize)
            return nullptr;
        return ghost_;
    }

    static void offered(const std::vector<uint8_t>& file) {
        if (!current) return;
        current->ghost_.reset();
        Replay r;
        std::string error;
        if (!file.empty() && decodeReplay(file.data(), file.size(), r, error))
            current->ghost_ = std::make_shared<const Replay>(std::move(r));
    }

    static void drawGhost(uint8_t* pixels, void* self) {
        const PageWorld& w = *static_cast<const PageWorld*>(self);
        if (!w.racingWith_) return;
        drawReplayCar(pixels, *w.racingWith_, w.frame_, kGhostColour);
        if (w.frame_ >= 1 && w.frame_ <= w.racingWith_->points.size()) {
            const ReplayPoint p = w.racingWith_->points[w.frame_ - 1];
            reportWorldGhost(w.frame_, p.x, p.y);
        }
    }

    static PageWorld* current;
    int shown_ = 0;
    std::shared_ptr<const Replay> ghost_, racingWith_;
    bool racing_ = false;
    uint32_t frame_ = 0;
};

PageWorld* PageWorld::current = nullptr;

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
        std::string stem, title;
        if (track_ >= 1 && track_ <= kTrackCount) {
            stem = TrackCatalogue[track_].stem;
            title = cp437ToUtf8(TrackCatalogue[track_].title);
        }
        showLastRace(file_, track_, stem, title, bestLap_, place, name);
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
    PageWorld world(page);
    PageRaceKeeper keeper;
    ReplayRecorder recorder(world, keeper);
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
