// SPDX-License-Identifier: GPL-3.0-or-later
#include "track/track.h"

const TrackEntry TrackCatalogue[kTrackCount + 1] = {
    {"", ""},
    {"oval", "OVAL-1"},
    {"offroad", "OFF ROAD"},
    {"star", "STAR"},
    {"kasikko", "KASIKKO"},
    {"portit", "PORTTI RATA"},
    {"banana", "BANTSKU"},
    {"montsa", "MONTSA"},
    {"difi", "SUOLISTO"},
    {"water", "WATER WORLD"},
    {"cool", "VAUHTIA!!!"},
    {"jammu", "OVAL-2"},
    {"guitar", "SOITIN"},
};

std::string trackFileName(int track) {
    return std::string(TrackCatalogue[track].stem) + ".trk";
}

std::string scoreFileName(int track) {
    return std::string(TrackCatalogue[track].stem) + ".scr";
}
