// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/texts.h"
#include "track/track.h"

const TrackEntry TrackCatalogue[kTrackCount + 1] = {
    {"", "", ""},
    {"oval", "OVAL-1", "OVAL-1"},
    {"offroad", "OFF ROAD", "OFF ROAD"},
    {"star", "STAR", "STAR"},
    {"kasikko", "KASIKKO", "FIGURE 8"},
    {"portit", "PORTTI RATA", "GATE TRACK"},
    {"banana", "BANTSKU", "BANANA"},
    {"montsa", "MONTSA", "MONTSA"},
    {"difi", "SUOLISTO", "GUTS"},
    {"water", "WATER WORLD", "WATER WORLD"},
    {"cool", "VAUHTIA!!!", "SPEED!!!"},
    {"jammu", "OVAL-2", "OVAL-2"},
    {"guitar", "SOITIN", "GUITAR"},
};

std::string_view trackTitle(int track) {
    const TrackEntry& e = TrackCatalogue[track];
    return gameLanguage == Language::English ? e.englishTitle : e.title;
}

std::string trackFileName(int track) {
    return std::string(TrackCatalogue[track].stem) + ".trk";
}

std::string scoreFileName(int track) {
    return std::string(TrackCatalogue[track].stem) + ".scr";
}
