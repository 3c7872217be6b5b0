#include "platform/sdl_platform.h"
#include "shell/play_folder.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    enterPlayFolder();
    return runWithSdl(argc, argv, runGame);
}
