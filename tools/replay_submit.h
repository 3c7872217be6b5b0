// SPDX-License-Identifier: GPL-3.0-or-later
// A kept race sent to a world board by hand.
#pragma once

#include <string>

// Sends the replay file to the board at `board` (http://HOST[:PORT]) under
// `name`; prints the place it took, or the board's sentence on why not.
// 0 when the board took it, 1 when it refused it or could not be reached.
int submitReplay(const std::string& path, const std::string& board, const std::string& name);
