// SPDX-License-Identifier: GPL-3.0-or-later
// The board as one plain page, in the menu's colours.
#include <cstdio>

#include "board/board.h"
#include "pc/cp437.h"
#include "pc/screen.h"
#include "track/track.h"

namespace {

std::string colour(int index) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", kPalette[index] & 0xFFFFFF);
    return buf;
}

std::string escaped(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// As the game draws a time: minutes:seconds:hundredths, no leading zeros.
std::string lapText(int32_t t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%d:%d", t / 6000 % 60, t / 100 % 60, t % 100);
    return buf;
}

}  // namespace

std::string boardPage(LapStore& store) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"fi\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>ZUZU II world board</title>\n<style>\n"
        "body { background: " +
        colour(0) + "; color: " + colour(15) +
        "; font-family: monospace; margin: 2em; }\n"
        "h1 { color: " +
        colour(14) +
        "; }\n"
        "h2 { color: " +
        colour(2) +
        "; margin-bottom: 0.3em; }\n"
        "table { border-collapse: collapse; margin-bottom: 2em; }\n"
        "th, td { padding: 0 1.5em 0 0; text-align: left; }\n"
        "td.n { text-align: right; }\n"
        "p { color: " +
        colour(7) +
        "; }\n"
        "</style>\n</head>\n<body>\n<h1>ZUZU II</h1>\n"
        "<p>Every lap here was driven again by the board before it was believed.</p>\n";
    for (int t = 1; t <= kTrackCount; ++t) {
        const std::string title = cp437ToUtf8(TrackCatalogue[t].title);
        page += "<h2 id=\"course-" + std::to_string(t) + "\">" + std::to_string(t) + " " +
                escaped(title) + "</h2>\n";
        const std::vector<BoardLap> laps = store.laps(t, kBoardTableRows, 0);
        if (laps.empty()) {
            page += "<p>No laps yet.</p>\n";
            continue;
        }
        page += "<table>\n<tr><th></th><th>Nimi</th><th>Aika</th><th>Top speed</th></tr>\n";
        for (const BoardLap& l : laps)
            page += "<tr><td class=\"n\">" + std::to_string(l.place) + "</td><td>" +
                    escaped(cp437ToUtf8(l.name)) + "</td><td>" + lapText(l.hundredths) +
                    "</td><td class=\"n\">" + std::to_string(l.topSpeed) + "</td></tr>\n";
        page += "</table>\n";
    }
    page += "</body>\n</html>\n";
    return page;
}
