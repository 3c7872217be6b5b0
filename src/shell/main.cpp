#include <cstdio>
#include <cstdlib>

#include "platform/sdl_platform.h"
#include "shell/settings_file.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    std::vector<std::string> problems;
    Settings settings =
        loadSettingsFile(settingsFilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")),
                         sdlKnowsKeyName, problems);
    for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    applyEnvironment(settings, std::getenv("ZUZU_SCALE"));
    return runWithSdl(argc, argv, runGame, settings);
}
