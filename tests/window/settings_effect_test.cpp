// SPDX-License-Identifier: GPL-3.0-or-later
// Every line of the settings file, changed in a real file, seen where the player
// meets it: the window, the speaker's samples, the pad, the race's keys and the
// files kept beside the records. A new setting is one more row of the table; the
// first test says so until it has one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game_files.h"
#include "pad_driver.h"
#include "real_game.h"
#include "replay_fixture.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kGhostGrey = 0x555555;
// x, a key no race key is bound to in any row: its bytes mark a point in the log.
const std::vector<int> kMarker = {0x2D, 0xAD};

// The tones' height in the samples: a quarter of full scale at volume 100.
int toneLevel(int volume) {
    return 8192 * volume / 100;
}

// From the menu to the first course's race, with or without sound.
::testing::AssertionResult toRace(RealGame& g, bool sound) {
    if (g.waitForWindow() == 0)
        return ::testing::AssertionFailure() << "no window; stderr: " << g.output("stderr.txt");
    if (!g.waitForMenu()) return ::testing::AssertionFailure() << "no menu";
    g.keys("Return");
    if (!g.waitForSoundQuestion()) return ::testing::AssertionFailure() << "no sound question";
    g.keys(sound ? "k" : "e");
    if (!g.waitForRace()) return ::testing::AssertionFailure() << "no race";
    return ::testing::AssertionSuccess();
}

// From a race, given up with `giveUp` held, back to the menu and out.
void leaveRace(RealGame& g, const std::string& giveUp = "Escape") {
    g.keyDown(giveUp);
    EXPECT_TRUE(g.waitForResults()) << "the race was not given up with " << giveUp;
    g.keyUp(giveUp);
    g.keys("q");
    EXPECT_TRUE(g.waitForMenu());
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0) << g.output("stderr.txt");
}

void leaveMenu(RealGame& g) {
    EXPECT_TRUE(g.waitForMenu());
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0) << g.output("stderr.txt");
}

// The bytes given to the race since `before`, once the marker has come after them.
std::vector<int> bytesUpToTheMarker(PadGame& p, size_t before) {
    p.g.xdotool("key x");
    std::vector<int> bytes;
    const bool marked = within(5, 10, [&] {
        bytes = p.logged("byte");
        return bytes.size() >= before + kMarker.size() &&
               std::equal(kMarker.begin(), kMarker.end(), bytes.end() - long(kMarker.size()));
    });
    EXPECT_TRUE(marked) << "the marker never came";
    bytes.erase(bytes.begin(), bytes.begin() + long(std::min(before, bytes.size())));
    if (marked) bytes.resize(bytes.size() - kMarker.size());
    return bytes;
}

// The bytes the race is given while `key` is held until its frames have seen it,
// and then let go; the marker after it shows that nothing more came.
std::vector<int> bytesOfHolding(PadGame& p, const std::string& key) {
    const size_t before = p.logged("byte").size();
    p.g.xdotool("keydown " + key);
    p.waitForBytes(before + 1, 1);
    EXPECT_TRUE(p.raceLooked()) << key;
    p.g.xdotool("keyup " + key);
    return bytesUpToTheMarker(p, before);
}

// The height the tones stood at in the samples the audio device was given: the
// most common height apart from silence (each edge, band-limited, passes through
// others). 0 when all was silent, -1 when too little was written.
int toneHeight(const fs::path& file) {
    const std::vector<uint8_t> bytes = fileBytes(file);
    std::map<int, int> heights;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (const int v = std::abs(int(int16_t(bytes[i] | bytes[i + 1] << 8)))) ++heights[v];
    if (bytes.size() < 48000) return -1;  // a tenth of a second at the least
    int height = 0, most = 0;
    for (const auto& [v, n] : heights)
        if (n > most) {
            height = v;
            most = n;
        }
    return height;
}

// A race with the engine sounding, the samples' peak afterwards.
int racedHeight(PadGame& p) {
    if (!toRace(p.g, true)) return -2;
    p.g.keyDown("Up");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    p.g.keyUp("Up");
    leaveRace(p.g);
    return toneHeight(p.g.outDir() / "audio.raw");
}

const std::vector<std::string> kDiskAudio = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=AUDIO"};

// A race key bound to another key: that key drives, the key it replaces is idle.
void boundKey(PadGame& p, const std::string& key, const std::string& replaced,
              const std::vector<int>& bytes) {
    ASSERT_TRUE(toRace(p.g, false));
    // Giving up ends the race: it is tried last, by leaving the race with it.
    if (replaced != "Escape") {
        EXPECT_EQ(bytesOfHolding(p, key), bytes) << key;
    }
    EXPECT_EQ(bytesOfHolding(p, replaced), std::vector<int>{}) << replaced;
    leaveRace(p.g, replaced == "Escape" ? key : "Escape");
}

// The bytes a pad's axis gives at a value and back at rest; the marker after each.
std::vector<int> axisBytes(PadGame& p, int axis, int value) {
    const size_t before = p.logged("byte").size();
    p.axis(axis, value);
    p.axis(axis, 0);
    return bytesUpToTheMarker(p, before);
}

struct Effect {
    const char* name;
    std::string file;              // the settings file
    std::vector<std::string> env;  // beside the game's own; AUDIO is the audio file
    std::function<void(PadGame&)> check;
    std::function<void(PadGame&)> before = [](PadGame&) {};  // what the check needs
    // The game with the virtual pad and the log of its keys, or the game itself.
    bool pad = false;
};

// What the game's window asks of the desktop: the requests a window manager
// would act on reach every client that listens on the root window.
class RootWatch {
  public:
    void listen(const std::string& display) {
        display_ = XOpenDisplay(display.c_str());
        if (display_) XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        if (display_) XSync(display_, False);
    }
    // Before the display goes away.
    void close() {
        if (display_) XCloseDisplay(display_);
        display_ = nullptr;
        requests_ = 0;
    }
    // How many times a window asked to be made fullscreen.
    int fullscreenRequests() {
        if (!display_) return -1;
        const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
        const Atom full = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
        XSync(display_, False);
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == ClientMessage && e.xclient.message_type == state &&
                e.xclient.data.l[0] == 1 &&
                (Atom(e.xclient.data.l[1]) == full || Atom(e.xclient.data.l[2]) == full))
                ++requests_;
        }
        return requests_;
    }

  private:
    Display* display_ = nullptr;
    int requests_ = 0;
};
RootWatch rootWatch;

void PrintTo(const Effect& e, std::ostream* os) {
    *os << e.name;
}

// A record race on the open course whose car stood on its bottom part throughout.
void standingGhost(PadGame& p) {
    putFile(p.g.dir / "oval.rpl", standingReplay(openCourse(), 320, 380, 20000));
}

bool ghostShown(RealGame& g) {
    return g.waitForPixels(316, 380, 9, 1, kGhostGrey, 9, 3);
}

std::vector<Effect> effects() {
    return {
        {"Defaults", "", kDiskAudio,
         [](PadGame& p) {
             ASSERT_TRUE(toRace(p.g, true));
             EXPECT_EQ(p.g.count(310, 375, 20, 10, kGhostGrey), 0) << "no ghost";
             p.g.keyDown("Up");
             std::this_thread::sleep_for(std::chrono::milliseconds(700));
             p.g.keyUp("Up");
             leaveRace(p.g);
             EXPECT_EQ(toneHeight(p.g.outDir() / "audio.raw"), toneLevel(60));
             EXPECT_FALSE(fs::exists(p.g.dir / "last.rpl")) << "no replays kept";
             EXPECT_EQ(rootWatch.fullscreenRequests(), 0);
         },
         [](PadGame& p) {
             standingGhost(p);
             rootWatch.listen(p.g.displayName);
         }},
        {"ScaleOne",
         "scale = 1\n",
         {"ZUZU_SCALE"},
         [](PadGame& p) {
             ASSERT_NE(p.g.waitForWindow(), 0u);
             EXPECT_EQ(p.g.windowSize(), (std::pair{640, 480}));
             leaveMenu(p.g);
         }},
        {"FullscreenOn",
         "fullscreen = on\n",
         {},
         [](PadGame& p) {
             ASSERT_NE(p.g.waitForWindow(), 0u);
             EXPECT_TRUE(within(5, 50, [] { return rootWatch.fullscreenRequests() > 0; }))
                 << "the window never asked for the whole screen";
             // Where the picture lies is the window manager's doing, and there is
             // none: Esc until the game has left, from the title or the menu.
             int code = -1;
             for (int i = 0; i < 10 && code != 0; ++i) {
                 p.g.keys("Escape");
                 code = p.g.waitForExit(1);
             }
             EXPECT_EQ(code, 0);
         },
         [](PadGame& p) { rootWatch.listen(p.g.displayName); }},
        {"VolumeThirty", "volume = 30\n", kDiskAudio,
         [](PadGame& p) { EXPECT_EQ(racedHeight(p), toneLevel(30)); }},
        {"SpeakerModel", "speaker = model\n", kDiskAudio,
         [](PadGame& p) {
             const int height = racedHeight(p);
             EXPECT_GT(height, 0) << "silent";
             EXPECT_NE(height, toneLevel(60)) << "the square as it was sent";
         }},
        {"VolumeZero", "volume = 0\n", kDiskAudio,
         [](PadGame& p) { EXPECT_EQ(racedHeight(p), 0); }},
        {"LanguageEnglish",
         "language = en\n",
         {},
         [](PadGame& p) {
             ASSERT_NE(p.g.waitForWindow(), 0u);
             ASSERT_TRUE(p.g.waitForMenu());
             p.g.keys("Return");
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             p.g.keys("y");  // yes in English; nothing in Finnish
             ASSERT_TRUE(p.g.waitForRace()) << "y did not answer the sound question";
             leaveRace(p.g);
         }},
        {"PaletteContrast",
         "palette = contrast\n",
         {},
         [](PadGame& p) {
             ASSERT_NE(p.g.waitForWindow(), 0u);
             // The menu's heading in the palette's white, its courses in its green.
             EXPECT_TRUE(p.g.waitForPixels(195, 11, 224, 16, 0xFEF9FF, 50));
             EXPECT_TRUE(p.g.waitForPixels(50, 110, 160, 16, 0x82A400, 50));
             EXPECT_EQ(p.g.count(50, 110, 160, 16, 0x00AA00), 0) << "the original green";
             p.g.keys("Escape");
             EXPECT_EQ(p.g.waitForExit(), 0) << p.g.output("stderr.txt");
         }},
        {"GamepadOff",
         "gamepad = off\n",
         {"ZUZU_TEST_PAD_AT_START=1"},
         [](PadGame& p) {
             ASSERT_NE(p.g.waitForWindow(), 0u);
             ASSERT_TRUE(p.g.waitForMenu());
             p.g.focus();
             for (int i = 0; i < 3; ++i) p.tapHat(kDown);
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             EXPECT_TRUE(trackLineWhite(p.g, 1)) << "the pad moved the menu";
             leaveMenu(p.g);
             EXPECT_EQ(p.logged("key"), std::vector<int>{27});
         },
         [](PadGame&) {},
         true},
        {"DeadzoneFifty",
         "deadzone = 50\n",
         {"ZUZU_TEST_PAD_AT_START=1"},
         [](PadGame& p) {
             ASSERT_TRUE(toRace(p.g, false));
             p.g.focus();
             // 50 % of 32767 is 16383: the stick and each trigger count from 16384.
             EXPECT_EQ(axisBytes(p, 0, 16383), std::vector<int>{});
             EXPECT_EQ(axisBytes(p, 0, 16384), (std::vector<int>{224, 77, 224, 205}));
             EXPECT_EQ(axisBytes(p, 0, -16383), std::vector<int>{});
             EXPECT_EQ(axisBytes(p, 0, -16384), (std::vector<int>{224, 75, 224, 203}));
             EXPECT_EQ(axisBytes(p, 5, 16383), std::vector<int>{});
             EXPECT_EQ(axisBytes(p, 5, 16384), (std::vector<int>{224, 72, 224, 200}));
             EXPECT_EQ(axisBytes(p, 4, 16383), std::vector<int>{});
             EXPECT_EQ(axisBytes(p, 4, 16384), (std::vector<int>{224, 80, 224, 208}));
             leaveRace(p.g);
         },
         [](PadGame&) {},
         true},
        {"ReplaysOn",
         "replays = on\n",
         {},
         [](PadGame& p) {
             ASSERT_TRUE(toRace(p.g, false));
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             leaveRace(p.g);
             EXPECT_GT(replayCarPoints(fileBytes(p.g.dir / "last.rpl")).size(), 10u);
             EXPECT_FALSE(fs::exists(p.g.dir / "oval.rpl")) << "no lap, no record race";
         }},
        {"GhostOn",
         "ghost = on\n",
         {},
         [](PadGame& p) {
             ASSERT_TRUE(toRace(p.g, false));
             EXPECT_TRUE(ghostShown(p.g));
             leaveRace(p.g);
             EXPECT_TRUE(fs::exists(p.g.dir / "last.rpl")) << "a ghost keeps replays too";
         },
         standingGhost},
        {"KeyAccelerateW",
         "key_accelerate = W\n",
         {},
         [](PadGame& p) {
             boundKey(p, "w", "Up", {224, 72, 224, 200});
         },
         [](PadGame&) {},
         true},
        {"KeyBrakeS",
         "key_brake = S\n",
         {},
         [](PadGame& p) {
             boundKey(p, "s", "Down", {224, 80, 224, 208});
         },
         [](PadGame&) {},
         true},
        {"KeyLeftA",
         "key_left = A\n",
         {},
         [](PadGame& p) {
             boundKey(p, "a", "Left", {224, 75, 224, 203});
         },
         [](PadGame&) {},
         true},
        {"KeyRightD",
         "key_right = D\n",
         {},
         [](PadGame& p) {
             boundKey(p, "d", "Right", {224, 77, 224, 205});
         },
         [](PadGame&) {},
         true},
        {"KeyFullSpeedSpace",
         "key_full_speed = Space\n",
         {},
         [](PadGame& p) {
             boundKey(p, "space", "b", {48, 176});
         },
         [](PadGame&) {},
         true},
        {"KeyGiveUpQ",
         "key_give_up = Q\n",
         {},
         [](PadGame& p) {
             boundKey(p, "q", "Escape", {1, 129});
         },
         [](PadGame&) {},
         true},
    };
}

// The settings file the game writes names every setting it reads: each needs a row.
TEST(SettingsEffects, EverySettingHasARow) {
    std::set<std::string> covered;
    for (const Effect& e : effects()) {
        const size_t eq = e.file.find(" =");
        if (eq != std::string::npos) covered.insert(e.file.substr(0, eq));
    }
    const std::string text = defaultSettingsText();
    size_t at = 0;
    int settings = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        const size_t eq = line.find(" = ");
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        ++settings;
        EXPECT_TRUE(covered.count(line.substr(0, eq))) << "no row for " << line;
    }
    EXPECT_GT(settings, 0);
}

class SettingsEffect : public ::testing::TestWithParam<Effect> {};

TEST_P(SettingsEffect, SeenWhereThePlayerMeetsIt) {
    const Effect& e = GetParam();
    PadGame p;
    ASSERT_TRUE(p.g.ready());
    copyShippedFiles(p.g.dir);
    putFile(p.g.dir / "oval.trk", openCourse());
    e.before(p);
    const fs::path file = p.g.outDir() / "config/zuzu/zuzu.conf";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << e.file;
    std::vector<std::string> env = e.env;
    for (std::string& v : env)
        if (v.ends_with("=AUDIO"))
            v.replace(v.size() - 5, 5, (p.g.outDir() / "audio.raw").string());
    if (e.pad) {
        p.start(env);
    } else {
        p.g.binary = ZUZU_BINARY_DIR "/zuzu";
        p.g.start({}, env);
    }
    e.check(p);
    rootWatch.close();
    EXPECT_EQ(p.g.output("stderr.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(RealWindow, SettingsEffect, ::testing::ValuesIn(effects()),
                         [](const auto& info) { return std::string(info.param.name); });

// How the car's way bends over a race, by the screen (y grows downwards): below
// zero it turned to the left of its heading, above zero to the right.
long bend(const std::vector<std::pair<int, int>>& points) {
    std::vector<std::pair<int, int>> moved;  // the points where the car had moved on
    for (const auto& q : points)
        if (moved.empty() ||
            std::abs(q.first - moved.back().first) + std::abs(q.second - moved.back().second) >= 4)
            moved.push_back(q);
    long sum = 0;
    for (size_t i = 2; i < moved.size(); ++i) {
        const long ax = moved[i - 1].first - moved[i - 2].first;
        const long ay = moved[i - 1].second - moved[i - 2].second;
        const long bx = moved[i].first - moved[i - 1].first;
        const long by = moved[i].second - moved[i - 1].second;
        sum += ax * by - ay * bx;
    }
    return sum;
}

// With the keys as they come, Left turns the car to the left of where it is
// heading and Right to the right, as the player sees it on the screen.
TEST(RealWindow, TheDefaultKeysSteerTheWayTheArrowsPoint) {
    RealGame g;
    ASSERT_TRUE(g.ready());
    copyShippedFiles(g.dir);
    putFile(g.dir / "oval.trk", openCourse());
    fs::create_directories(g.outDir() / "config/zuzu");
    std::ofstream(g.outDir() / "config/zuzu/zuzu.conf") << "replays = on\n";  // to see the way
    g.start();
    ASSERT_TRUE(g.toFirstRace());
    for (const std::string steer : {"Left", "Right"}) {
        SCOPED_TRACE(steer);
        g.keyDown("Up");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        g.keyDown(steer);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        g.keyUp(steer);
        g.keyUp("Up");
        EXPECT_TRUE(g.giveUpRace());
        const std::vector<std::pair<int, int>> way = replayCarPoints(fileBytes(g.dir / "last.rpl"));
        ASSERT_GT(way.size(), 100u);
        const long b = bend(way);
        if (steer == "Left")
            EXPECT_LT(b, 0) << "the car turned right";
        else
            EXPECT_GT(b, 0) << "the car turned left";
        g.keys("c");
        ASSERT_TRUE(g.waitForRace());
    }
    EXPECT_TRUE(g.giveUpRace());
    g.keys("q");
    ASSERT_TRUE(g.waitForMenu());
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0) << g.output("stderr.txt");
}

// A pad's stick and triggers through the real event path: at rest a little off
// zero, just inside the dead zone (25 %: 8191 of 32767) and just outside it.
TEST(Gamepad, SticksAndTriggersCountOnlyOutsideTheDeadZone) {
    struct Row {
        const char* what;
        int axis, value;
        std::vector<int> bytes;  // pressed and let go again
    };
    const Row rows[] = {
        {"left trigger at rest", 4, 1200, {}},
        {"left trigger just inside", 4, 8191, {}},
        {"left trigger just outside", 4, 8192, {224, 80, 224, 208}},
        {"right trigger at rest", 5, 1200, {}},
        {"right trigger just inside", 5, 8191, {}},
        {"right trigger just outside", 5, 8192, {224, 72, 224, 200}},
        {"stick left at rest", 0, -1200, {}},
        {"stick left just inside", 0, -8191, {}},
        {"stick left just outside", 0, -8192, {224, 75, 224, 203}},
        {"stick right at rest", 0, 1200, {}},
        {"stick right just inside", 0, 8191, {}},
        {"stick right just outside", 0, 8192, {224, 77, 224, 205}},
        {"stick up, all the way", 1, -32768, {}},
        {"stick down, all the way", 1, 32767, {}},
    };
    PadGame p;
    ASSERT_TRUE(p.g.ready());
    copyShippedFiles(p.g.dir);
    putFile(p.g.dir / "oval.trk", openCourse());
    p.start({"ZUZU_TEST_PAD_AT_START=1"});
    ASSERT_TRUE(toRace(p.g, false));
    p.g.focus();
    for (const Row& r : rows) EXPECT_EQ(axisBytes(p, r.axis, r.value), r.bytes) << r.what;
    leaveRace(p.g);
    EXPECT_EQ(p.g.output("stderr.txt"), "");
}

}  // namespace
