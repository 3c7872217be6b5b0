// SPDX-License-Identifier: GPL-3.0-or-later
// What would make a track unplayable, in words an author can act on.
#pragma once

#include <string>
#include <vector>

#include "track_text.h"

// `path` is the track file that `track` was read from.
std::vector<std::string> checkTrack(const std::string& path, const TrackSource& track);

// Draws the track with the game's own code into the shared screen; the overlay
// adds the grown checkpoint box, the start line's band and the hazard columns.
void renderTrack(const std::string& path, const TrackSource& track, bool overlay);
