// SPDX-License-Identifier: GPL-3.0-or-later
// zuzu-replay: a race kept as a replay, checked, described, watched or drawn.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "platform/headless/headless.h"
#include "platform/present.h"
#include "platform/sdl/sdl_platform.h"
#include "replay/replay.h"
#include "replay_gif.h"
#include "replay_run.h"
#include "replay_submit.h"
#include "shell/play_folder.h"
#include "track/track.h"

namespace {

constexpr char kUsage[] =
    "usage: zuzu-replay check FILE          run it again headless; 0 when it comes out the same\n"
    "       zuzu-replay info FILE           track, date, laps, top speed\n"
    "       zuzu-replay play FILE           watch it in a window (Esc leaves)\n"
    "       zuzu-replay gif FILE OUT.gif [--every N] [--lap N] [--palette NAME]\n"
    "       zuzu-replay link FILE [--base URL]   the race as a link to the page\n"
    "       zuzu-replay from-link LINK OUT.rpl   the replay a link holds\n"
    "       zuzu-replay submit FILE [--board URL] [--name NAME]   send it to a world board\n"
    "       zuzu-replay --help | --version\n"
    "The track file is looked for beside FILE (or OUT.rpl), in the current folder, in\n"
    "the player's data folder and among the installed courses, in that order.\n";

// The settings file's words: the GIF in the colours the player sees.
bool showPaletteNamed(std::string_view name) {
    for (int n = 0; n < static_cast<int>(Palette::Count); ++n)
        if (name == kPaletteNames[n]) {
            setShownPalette(static_cast<Palette>(n));
            return true;
        }
    return false;
}

int usage() {
    std::cerr << kUsage;
    return 2;
}

std::string lapText(const int16_t t[4]) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d:%d:%d", t[1], t[2], t[3]);
    return buf;
}

int info(const Replay& r) {
    char when[64] = "?";
    const std::time_t t = static_cast<std::time_t>(r.recordedAt);
    if (std::tm local; localtime_r(&t, &local)) std::strftime(when, sizeof when, "%F %T", &local);
    std::printf("track      %d %s (%s.trk, %u bytes, CRC-32 %08x)\n", r.track,
                std::string(TrackCatalogue[r.track].title).c_str(), r.stem.c_str(), r.trackSize,
                r.trackChecksum);
    std::printf("recorded   %s\n", when);
    std::printf("laps      ");
    int driven = 0;
    for (const auto& lap : r.lapTimes) {
        Replay one;
        std::memcpy(one.lapTimes[0], lap, sizeof lap);
        const bool done = replayBestLap(one) > 0;
        driven += done;
        std::printf(" %s", done ? lapText(lap).c_str() : "-");
    }
    const int32_t best = replayBestLap(r);
    if (best > 0) std::printf("  (best %d.%02d s)", best / 100, best % 100);
    std::printf("\nlaps done  %d of 3\n", driven);
    std::printf("top speed  %d km/h\n", r.topSpeed);
    std::printf("frames     %u (%.2f s at 3 ms), %zu keyboard bytes, %zu clock readings\n",
                r.frames, r.frames * 0.003, r.keys.size(), r.clock.size());
    std::printf("sound      %s\n", r.start.engineHz ? "on" : "off");
    return 0;
}

int check(const Replay& r, const std::string& dir, const std::string& path) {
    HeadlessPlatform headless;
    // Its limits are a test's, made to stop a runaway game: a race ends itself.
    headless.limits = HeadlessPlatform::kAnyRace;
    const std::vector<std::string> d = runReplay(r, dir, headless);
    if (d.empty()) {
        std::printf("%s: the same race, %u frames\n", path.c_str(), r.frames);
        return 0;
    }
    for (const std::string& s : d) std::fprintf(stderr, "%s: %s\n", path.c_str(), s.c_str());
    return 1;
}

// The window's game thread can take no arguments: what it plays is here.
const Replay* playing = nullptr;
std::string playingDir;

int playInWindow(int, const char* const*) {
    Platform& window = platform();
    window.enterGraphics();
    try {
        ReplayRunOptions options;
        options.showResults = true;
        runReplay(*playing, playingDir, window, options);
        // The results screen asks for Q or C, and either leaves; as in the game,
        // letters count in lower case only. Esc leaves the viewer anywhere.
        window.setKeyAnswers('c', 'q');
        for (;;) {
            const int key = window.readKey();
            if (key == 'q' || key == 'c' || key == 27) break;
        }
    } catch (const QuitGame&) {
        // Esc, or the window closed.
    }
    window.leaveGraphics();
    return 0;
}

// Where `link` points when no --base is given: a board as it starts.
constexpr char kDefaultBase[] = "http://127.0.0.1:8080";

int link(const std::string& path, std::string base) {
    Replay r;
    std::string error;
    std::vector<uint8_t> bytes;
    if (!loadReplayFile(path, r, error, &bytes)) {
        std::fprintf(stderr, "zuzu-replay: %s\n", error.c_str());
        return 2;
    }
    // The link gives back the file the game writes; one written otherwise it cannot.
    if (encodeReplay(r) != bytes) {
        std::fprintf(stderr, "zuzu-replay: %s: not written the way the game writes replays\n",
                     path.c_str());
        return 2;
    }
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::printf("%s/play/#r=%s\n", base.c_str(), encodeReplayLink(r).c_str());
    return 0;
}

int fromLink(const std::string& text, const std::string& out) {
    Replay r;
    std::string error;
    if (!replayFromLink(text, out, r, error)) {
        std::fprintf(stderr, "zuzu-replay: %s\n", error.c_str());
        return 1;
    }
    if (!keepReplay(out, r)) return 1;  // it says why, in one line
    std::printf("%s: %s, %u frames\n", out.c_str(),
                std::string(TrackCatalogue[r.track].title).c_str(), r.frames);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto code = answerHelpOrVersion(argc, argv, "zuzu-replay", kUsage)) return *code;
    if (argc < 3) return usage();
    const std::string command = argv[1], path = argv[2];
    if (command == "link") {
        if (argc == 3) return link(path, kDefaultBase);
        if (argc == 5 && std::string(argv[3]) == "--base") return link(path, argv[4]);
        return usage();
    }
    if (command == "from-link") return argc == 4 ? fromLink(path, argv[3]) : usage();
    if (command == "submit") {
        std::string board = kDefaultBase;
        const char* user = std::getenv("USER");
        std::string name = user ? user : "";
        for (int i = 3; i < argc; i += 2) {
            if (i + 1 >= argc) return usage();
            const std::string opt = argv[i];
            if (opt == "--board")
                board = argv[i + 1];
            else if (opt == "--name")
                name = argv[i + 1];
            else
                return usage();
        }
        while (!board.empty() && board.back() == '/') board.pop_back();
        return submitReplay(path, board, name);
    }
    ReplayGifOptions gifOptions;
    std::string out;
    if (command == "gif") {
        if (argc < 4) return usage();
        out = argv[3];
        for (int i = 4; i < argc; i += 2) {
            if (i + 1 >= argc) return usage();
            const std::string opt = argv[i];
            const int v = std::atoi(argv[i + 1]);
            if (opt == "--every" && v >= 1)
                gifOptions.every = v;
            else if (opt == "--lap" && v >= 0 && v <= 3)
                gifOptions.lap = v;
            else if (opt != "--palette" || !showPaletteNamed(argv[i + 1]))
                return usage();
        }
    } else if (argc != 3 || (command != "check" && command != "info" && command != "play")) {
        return usage();
    }
    Replay r;
    std::string error;
    if (!loadReplayFile(path, r, error)) {
        std::fprintf(stderr, "zuzu-replay: %s\n", error.c_str());
        return 2;
    }
    if (command == "info") return info(r);
    // Beyond the replay's folder and the current one, where the game keeps courses.
    const std::vector<std::string> more = {
        playerDataFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")), installedGameFolder()};
    const std::string dir = findReplayTrack(r, path, error, more);
    if (dir.empty()) {
        std::fprintf(stderr, "zuzu-replay: %s\n", error.c_str());
        return 2;
    }
    static const char* const kWhere[] = {"beside the replay", "in the current folder",
                                         "in the player's data folder",
                                         "among the installed courses"};
    const std::vector<std::string> dirs = replayTrackFolders(path, more);
    for (size_t i = 0; i < dirs.size(); ++i)
        if (dirs[i] == dir) {
            std::fprintf(stderr, "zuzu-replay: %s from %s (%s)\n", trackFileName(r.track).c_str(),
                         dir.c_str(), kWhere[i]);
            break;
        }
    if (command == "check") return check(r, dir, path);
    if (command == "gif") {
        if (!writeReplayGif(r, dir, out, gifOptions, error)) {
            std::fprintf(stderr, "zuzu-replay: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    playing = &r;
    playingDir = dir;
    // The window as the game's defaults make it; the player's settings file is the
    // game's to read and write.
    Settings settings;
    applyEnvironment(settings, std::getenv("ZUZU_SCALE"));
    return runWithSdl(argc, argv, playInWindow, settings);
}
