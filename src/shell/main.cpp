#include "platform/sdl_platform.h"
#include "shell/settings_file.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    return runWithSdl(argc, argv, runGame, playerSettings(sdlKnowsKeyName));
}
