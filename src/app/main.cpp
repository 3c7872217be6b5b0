// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>
#include <string_view>

#include "replay/replay.h"
#include "platform/sdl/sdl_platform.h"
#include "shell/play_folder.h"
#include "settings/settings_file.h"
#include "shell/shell.h"

namespace {

// Keeping replays is the player's choice (the settings file, or ZUZU_REPLAYS):
// without it the game writes only the files it always wrote.
bool replaysWanted() {
    const char* v = std::getenv("ZUZU_REPLAYS");
    if (!v) return false;
    const std::string_view s(v);
    return s == "1" || s == "on" || s == "yes";
}

bool ghostWanted = false;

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
    ReplayRecorder recorder(sdl, keeper);
    Recording recording{keeper, recorder};
    if (ghostWanted) setPresentOverlay(drawGhost, &recording);
    setPlatform(&recorder);
    struct Restore {
        Platform& p;
        ~Restore() {
            setPresentOverlay(nullptr, nullptr);
            setPlatform(&p);
        }
    } restore{sdl};
    return runGame(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    const Settings settings = playerSettings(sdlKnowsKeyName);
    enterPlayFolder();
    ghostWanted = settings.ghost;
    const bool record = settings.replays || settings.ghost || replaysWanted();
    return runWithSdl(argc, argv, record ? recordedGame : runGame, settings);
}
