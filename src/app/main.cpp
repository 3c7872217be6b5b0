// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/command_line.h"
#include "common/file_aside.h"
#include "platform/headless/headless.h"
#include "platform/screenshot.h"
#include "platform/sdl/sdl_platform.h"
#include "replay/replay.h"
#include "settings/settings_file.h"
#include "shell/play_folder.h"
#include "shell/shell.h"
#include "world/world.h"

namespace {

constexpr char kUsage[] =
    "usage: zuzu [N]\n"
    "Race a sliding car against the clock on twelve courses.\n"
    "\n"
    "  N            clear the score table of course N (1 to 12) before the game starts\n"
    "  -h, --help   show this and leave\n"
    "  --version    show the version and leave\n"
    "\n"
    "The settings are in ${XDG_CONFIG_HOME:-~/.config}/zuzu/zuzu.conf; see zuzu(6).\n";

// Keeping replays is the player's choice (the settings file, or ZUZU_REPLAYS):
// without it the game writes only the files it always wrote.
bool replaysWanted() {
    const char* v = std::getenv("ZUZU_REPLAYS");
    if (!v) return false;
    const std::string_view s(v);
    return s == "1" || s == "on" || s == "yes";
}

bool ghostWanted = false;
bool replayFilesWanted = false;
// The world board laps are sent to, and the name they go under.
std::string board;
std::string boardName;
// With `ghost = world`: the board's records raced as ghosts (without a board,
// those kept from before).
bool worldWanted = false;

void fetchWorldRecord(int track, void* ghosts) {
    static_cast<WorldGhosts*>(ghosts)->courseChosen(track);
}

struct Recording {
    ReplayKeeper& keeper;
    ReplayRecorder& recorder;
};

void drawGhost(uint8_t* pixels, void* context) {
    const Recording& r = *static_cast<const Recording*>(context);
    r.keeper.drawGhost(pixels, r.recorder.frame());
}

// Every race goes through a recorder, which keeps the replays worth keeping.
int recordedGame(int argc, const char* const* argv) {
    Platform& sdl = platform();
    ReplayKeeper keeper;
    keeper.setGhost(ghostWanted);
    // A board alone keeps no replay files: its laps wait in the outbox only.
    RaceReplayHooks keepNothing;
    ReplayHooks& kept = replayFilesWanted ? static_cast<ReplayHooks&>(keeper) : keepNothing;
    std::optional<Outbox> outbox;
    std::optional<OutboxHooks> sending;
    if (!board.empty()) {
        OutboxOptions options;
        options.board = board;
        if (filesInMemory()) options.folder.clear();
        outbox.emplace(std::move(options));
        sending.emplace(kept, *outbox, boardName);
    }
    ReplayRecorder recorder(sdl, sending ? static_cast<ReplayHooks&>(*sending) : kept);
    Recording recording{keeper, recorder};
    if (ghostWanted) setPresentOverlay(drawGhost, &recording);
    std::optional<WorldGhosts> world;
    if (worldWanted) {
        WorldGhosts::Options options;
        options.board = board;
        options.folder = worldRecordFolder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
        // The very program that races checks the record: the same code, whatever
        // else is installed, even once an upgrade has replaced the file.
        options.checker = "/proc/self/exe";
        world.emplace(options);
        keeper.setGhostSource([&](const Replay& race) { return world->ghostFor(race); });
        setCourseChosenHook(fetchWorldRecord, &*world);
    }
    setPlatform(&recorder);
    struct Restore {
        Platform& p;
        ~Restore() {
            setCourseChosenHook(nullptr, nullptr);
            setPresentOverlay(nullptr, nullptr);
            setPlatform(&p);
        }
    } restore{sdl};
    return runGame(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    // The game executed again by itself to check a replay, with nothing of a
    // player's: no settings, no play folder, no window.
    if (isReplayCheckChild(argc, argv)) {
        HeadlessPlatform quiet;
        quiet.limits = HeadlessPlatform::kAnyRace;
        return runReplayCheckChild(argc, argv, quiet);
    }
    // Before the settings file and the play folder: asking writes nothing.
    if (const auto code = answerHelpOrVersion(argc, argv, "zuzu", kUsage)) return *code;
    const Settings settings = playerSettings(sdlKnowsKeyName);
    enterPlayFolder();
    // What a copy killed while taking a picture left there.
    removeLeftoverTemporaries(screenshotFolder(false));
    ghostWanted = settings.ghost != Ghost::Off;
    worldWanted = settings.ghost == Ghost::World;
    gameLanguage = settings.language;
    replayFilesWanted = settings.replays || ghostWanted || replaysWanted();
    board = settings.board;
    boardName = settings.boardName;
    const bool record = replayFilesWanted || !board.empty();
    return runWithSdl(argc, argv, record ? recordedGame : runGame, settings);
}
