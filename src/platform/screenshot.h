// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots: the 640 x 480 picture as a PNG of the 16-colour palette.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Where screenshots go: $XDG_PICTURES_DIR/zuzu (from the environment or the
// user's user-dirs.dirs), or screenshots/ in the working directory when there
// is no pictures folder. The folder is made if it is missing, unless `make` is false.
std::string screenshotFolder(bool make = true);

// Writes the picture (640 x 480 palette indices) into the folder as
// zuzu-YYYY-MM-DD-HHMMSS.png (-2, -3, ... for more in the same second), never
// in place of a file already there; the path written, or empty, with one line on
// standard error that names the file and the reason.
std::string saveScreenshot(const uint8_t* pixels, std::time_t when);
