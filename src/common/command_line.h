// SPDX-License-Identifier: GPL-3.0-or-later
// What every program of the game answers before it does anything else: --help
// (or -h) and --version as its first argument, on standard output. Any other
// command line is the program's own.
#pragma once

#include <optional>
#include <string_view>

// When the first argument is --help, -h or --version, prints the usage or the
// version and returns the exit code: 0, or 1 when standard output could not take
// it (a full disk, a closed pipe). Returns nothing for any other command line.
std::optional<int> answerHelpOrVersion(int argc, const char* const* argv, std::string_view program,
                                       std::string_view usage);
