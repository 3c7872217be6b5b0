// SPDX-License-Identifier: GPL-3.0-or-later
// A race in a link made whole again by running it headless.
#pragma once

#include <string>
#include <string_view>

#include "replay/replay.h"

// The replay a link holds, its car points given back by running it headless on
// the track found beside `near` or in the current folder; false with a sentence
// when the link is not sound or the race does not come out as the link says.
bool replayFromLink(std::string_view link, const std::string& near, Replay& r, std::string& error);
