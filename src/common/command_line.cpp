// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

std::optional<int> answerHelpOrVersion(int argc, const char* const* argv, std::string_view program,
                                       std::string_view usage) {
    if (argc < 2 || !argv[1]) return std::nullopt;
    const std::string_view arg = argv[1];
    std::string text;
    if (arg == "--help" || arg == "-h") {
        text = usage;
    } else if (arg == "--version") {
        text = std::string(program) +
               " (ZUZU II) " ZUZU_VERSION
               "\n"
               "Copyright (C) 2026 the ZUZU II developers\n"
               "License GPL-3.0-or-later <https://www.gnu.org/licenses/gpl-3.0.html>.\n"
               "This is free software: you are free to change and redistribute it.\n"
               "There is NO WARRANTY, to the extent permitted by law.\n";
    } else {
        return std::nullopt;
    }
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) == 0 && written) return 0;
    const int error = errno;
    std::fprintf(stderr, "%.*s: standard output: %s\n", int(program.size()), program.data(),
                 error ? std::strerror(error) : "write error");
    return 1;
}
