#include "platform/web_platform.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    return runWithWeb(argc, argv, runGame);
}
