#include "platform/sdl_platform.h"
#include "shell/play_folder.h"
#include "shell/settings_file.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    const Settings settings = playerSettings(sdlKnowsKeyName);
    enterPlayFolder();
    return runWithSdl(argc, argv, runGame, settings);
}
