// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/web/web_platform.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    return runWithWeb(argc, argv, runGame);
}
