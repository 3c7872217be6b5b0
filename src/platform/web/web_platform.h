// SPDX-License-Identifier: GPL-3.0-or-later
// The browser backend: a canvas, the page's keyboard, touch controls and
// gamepads, Web Audio and IndexedDB, on Emscripten's own HTML5 and JavaScript
// interfaces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"

// Brings the score files back from IndexedDB and the courses from the preloaded
// data into the working directory, then runs game(argc, argv); after each game
// the farewell line stays until a key, a tap or a gamepad button starts the
// next, since a page has nothing to go back to. Returns 1 only when the game's
// folder cannot be entered.
int runWithWeb(int argc, const char* const* argv, int (*game)(int, const char* const*));

// The language and the colours the player chose on the page (kept in the
// browser's storage): Finnish and the original ones until a choice is made.
Language pageLanguage();
Palette pagePalette();

// The race in the page's address (#r=TEXT): the text, or empty when there is none;
// `tooLong` when the address holds more than any race's link could.
std::string webRaceLink(bool& tooLong);
// Says beside the picture whether the link's race came out as it says; a race
// that did leaves its replay file, car points and all, to the page's script.
void showRaceLinkVerdict(bool same, const std::string& sentence,
                         const std::vector<uint8_t>& replay = {});

// The page's last race, for its script (window.zuzuLastRace and the event
// zuzu-last-race): its replay file as the desktop writes it, the course (stem
// and title in UTF-8), and, once its lap stands in the course's table, the place
// and the name it was typed under (place 0 until then).
void showLastRace(const std::vector<uint8_t>& replay, int track, const std::string& stem,
                  const std::string& title, int bestLap, int place, const std::string& name);

// Tells the page's world table which course the game has chosen (stem and title
// in UTF-8), so that it shows the board's table of it.
void showWorldCourse(int course, const std::string& stem, const std::string& title);

// Draws over each picture the page shows (640 x 480 palette indices), never into
// the screen the game reads; null for none.
using PageOverlay = void (*)(uint8_t* pixels, void* context);
void setPageOverlay(PageOverlay draw, void* context);

// The bytes of a replay the page's script has checked and offers as the world
// record's ghost (world.js), handed to `receive` as the page sends them; none
// (an empty file) takes the ghost away.
using WorldGhostReceiver = void (*)(const std::vector<uint8_t>& replay);
void receiveWorldGhosts(WorldGhostReceiver receive);
// Tells a test which frame of the ghost was drawn last, and where.
void reportWorldGhost(uint32_t frame, int x, int y);
