#include <cstdlib>
#include <string_view>

#include "platform/replay.h"
#include "platform/sdl_platform.h"
#include "records/replay_keeper.h"
#include "shell/play_folder.h"
#include "shell/settings_file.h"
#include "shell/shell.h"

namespace {

// Keeping replays is the player's choice: without it the game writes only the
// files it always wrote.
bool replaysWanted() {
    const char* v = std::getenv("ZUZU_REPLAYS");
    if (!v) return false;
    const std::string_view s(v);
    return s == "1" || s == "on" || s == "yes";
}

// Every race goes through a recorder, which keeps the replays worth keeping.
int recordedGame(int argc, const char* const* argv) {
    Platform& sdl = platform();
    ReplayKeeper keeper;
    ReplayRecorder recorder(sdl, keeper);
    setPlatform(&recorder);
    struct Restore {
        Platform& p;
        ~Restore() { setPlatform(&p); }
    } restore{sdl};
    return runGame(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    const Settings settings = playerSettings(sdlKnowsKeyName);
    enterPlayFolder();
    return runWithSdl(argc, argv, replaysWanted() ? recordedGame : runGame, settings);
}
