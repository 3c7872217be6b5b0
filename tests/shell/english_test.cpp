// SPDX-License-Identifier: GPL-3.0-or-later
// The English set against the Finnish one, screen by screen: every screen is drawn
// by the game in each language, and each text is read back where the Finnish
// layout puts it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/texts.h"
#include "headless_game.h"
#include "input/keyboard.h"
#include "platform/png_picture.h"
#include "race/race.h"
#include "records/records.h"
#include "screen_text.h"
#include "track/track.h"
#include "track_fixture.h"

namespace {

// One thing a screen shows: its text in each language, where, in what colour and
// size. A text without letters of its own (the typed name) is only a room.
struct Shown {
    std::string finnish, english;
    int x, y;
    uint8_t colour;
    int size = 1;
    bool fromTable = false;  // a text of the table: no wider in English
    int roomCells = 0;       // for a room: its width in cells
    int roomHeight = 0;      // and its height in pixels

    std::string in(Language l) const { return l == Language::English ? english : finnish; }
    int cells(Language l) const { return roomCells ? roomCells : static_cast<int>(in(l).size()); }
    int height() const { return roomHeight ? roomHeight : 8 * size; }
};

Shown table(Text t, int x, int y, uint8_t colour, int size = 1) {
    return {std::string(gameText(t, Language::Finnish)),
            std::string(gameText(t, Language::English)),
            x,
            y,
            colour,
            size,
            true};
}

Shown same(std::string text, int x, int y, uint8_t colour, int size = 1) {
    return {text, text, x, y, colour, size};
}

struct Box {
    int x0, y0, x1, y1;  // x1, y1 past the end
    bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool holds(int x, int y) const { return x0 <= x && x < x1 && y0 <= y && y < y1; }
};

Box boxOf(const Shown& s, Language l) {
    return {s.x, s.y, s.x + 8 * s.size * s.cells(l), s.y + s.height()};
}

using Picture = std::vector<uint8_t>;

Picture screenNow() {
    return Picture(&screen.pixels[0][0], &screen.pixels[0][0] + sizeof screen.pixels);
}

class EnglishScreens : public HeadlessGame {
  protected:
    // The screen `draw` leaves, in a fresh game in the language; what it shows
    // comes back through `shown`, since some of it (times) is the run's own.
    Picture drawIn(Language l, const std::function<void(std::vector<Shown>&)>& draw,
                   std::vector<Shown>& shown) {
        resetGameState();
        HeadlessPlatform fresh;
        setPlatform(&fresh);
        for (const auto& e : std::filesystem::directory_iterator("."))
            std::filesystem::remove_all(e.path());
        gameLanguage = l;
        current = &fresh;
        shown.clear();
        draw(shown);
        current = nullptr;
        setPlatform(&headless);
        return picture;
    }

    // For draws that end after their last key: the screen as it stood then.
    void keepScreenAtKeyWait(int wait) {
        current->onKeyWait = [this, wait, n = 0]() mutable {
            if (++n == wait) picture = screenNow();
        };
    }

    // The English screen, once checked against the Finnish one.
    Picture compare(const std::function<void(std::vector<Shown>&)>& draw) {
        std::vector<Shown> fi, en;
        picture.clear();
        const Picture finnish = drawIn(Language::Finnish, draw, fi);
        picture.clear();
        const Picture english = drawIn(Language::English, draw, en);
        compare(finnish, english, fi, en);
        return english;
    }

    void compare(const Picture& finnish, const Picture& english, std::vector<Shown>& fi,
                 const std::vector<Shown>& en) {
        ASSERT_EQ(fi.size(), en.size());
        ASSERT_FALSE(finnish.empty());
        ASSERT_FALSE(english.empty());
        for (size_t i = 0; i < fi.size(); ++i) {
            // Times are the run's own: the English run shows its own there.
            fi[i].english = en[i].english;
            checkText(finnish, fi[i], Language::Finnish);
            checkText(english, fi[i], Language::English);
            if (fi[i].fromTable) {
                EXPECT_LE(fi[i].english.size(), fi[i].finnish.size())
                    << "\"" << fi[i].english << "\" takes more room than \"" << fi[i].finnish
                    << "\"";
            }
        }
        // No English text runs over another, or off the screen.
        for (size_t i = 0; i < fi.size(); ++i) {
            const Box a = boxOf(fi[i], Language::English);
            EXPECT_TRUE(a.x0 >= 0 && a.y0 >= 0 && a.x1 <= kScreenWidth && a.y1 <= kScreenHeight)
                << "\"" << fi[i].english << "\" runs off the screen";
            for (size_t j = i + 1; j < fi.size(); ++j)
                EXPECT_FALSE(a.overlaps(boxOf(fi[j], Language::English)))
                    << "\"" << fi[i].english << "\" runs over \"" << fi[j].english << "\"";
        }
        // Outside the texts the two screens are the same, pixel for pixel.
        int differing = 0;
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth; ++x) {
                const bool inText = std::any_of(fi.begin(), fi.end(), [&](const Shown& s) {
                    return boxOf(s, Language::Finnish).holds(x, y) ||
                           boxOf(s, Language::English).holds(x, y);
                });
                const size_t at = static_cast<size_t>(y) * kScreenWidth + x;
                if (!inText && finnish[at] != english[at] && ++differing < 5)
                    ADD_FAILURE() << "the screens differ outside the texts at " << x << "," << y;
            }
    }

    // The text reads as itself, cell by cell, in its colour and size, with nothing
    // in its box in any other colour.
    static void checkText(const Picture& p, const Shown& s, Language l) {
        std::memcpy(screen.pixels, p.data(), p.size());
        const std::string want = s.in(l);
        if (!s.roomCells) {
            EXPECT_EQ(readText(s.x, s.y, s.colour, static_cast<int>(want.size()), s.size), want)
                << "at " << s.x << "," << s.y << " in colour " << int(s.colour);
        }
        const Box b = boxOf(s, l);
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x) {
                const uint8_t c = getPixel(x, y);
                if (c != 0 && c != s.colour) {
                    ADD_FAILURE() << "colour " << int(c) << " at " << x << "," << y << " in \""
                                  << want << "\"";
                    return;
                }
            }
    }

    HeadlessPlatform* current = nullptr;
    Picture picture;
};

TEST_F(EnglishScreens, TheMenu) {
    const Picture english = compare([this](std::vector<Shown>& shown) {
        clearScoreFile(1);
        current->terminal.clear();
        selectedTrack = 1;
        current->keys = {13};
        keepScreenAtKeyWait(1);
        chooseTrack();
        shown.push_back(table(Text::ChooseTrack, 195, 11, 15, 2));
        shown.push_back(same("esc - exit to dos", 20, 450, 15, 2));
        for (int i = 1; i <= kTrackCount; ++i) {
            const TrackEntry& e = TrackCatalogue[i];
            shown.push_back({std::string(e.title), std::string(e.englishTitle), 50, 70 + 20 * i,
                             static_cast<uint8_t>(i == 1 ? 15 : 2), 2});
        }
        shown.push_back(table(Text::NameHeading, 280, 80, 15));
        shown.push_back(table(Text::TimeHeading, 419, 80, 15));
        shown.push_back(same("Top speed", 500, 80, 15));
        for (int k = 0; k < kScoreRows; ++k) {
            // Names are the score file's bytes, the same in either language.
            shown.push_back(same("Zuzu Pelimies", 280, 100 + 10 * k, 15));
            shown.push_back(same("5:0:0", 420, 100 + 10 * k, 15));
            shown.push_back(same("100", 500, 100 + 10 * k, 15));
        }
    });
    // make images: the README's picture of it.
    if (const char* out = std::getenv("ZUZU_MENU_PICTURE")) {
        std::FILE* f = std::fopen(out, "wb");
        ASSERT_TRUE(f && writePalettePng(f, english.data())) << out;
        std::fclose(f);
    }
}

TEST_F(EnglishScreens, TheSoundQuestion) {
    compare([this](std::vector<Shown>& shown) {
        current->keys = {13, 27, 27};  // Esc at the question goes back to the menu
        keepScreenAtKeyWait(2);
        play();
        shown.push_back(table(Text::SoundQuestion, 150, 220, 15));
    });
}

// The dashboard with every lap's time on it, the top speed shown, and the crash.
TEST_F(EnglishScreens, TheDashboardAndTheCrash) {
    compare([this](std::vector<Shown>& shown) {
        writeFile("oval.trk", encodeTrack(trackWith({}, {100, 100, 100, 140})));
        selectedTrack = 1;
        raceSetup();
        for (int n = 1; n <= 3; ++n) completeLap(n);
        raceState.speedKmh = 200;
        refreshSpeedReadout();
        crashEffect();
        removeKeyboardHandler();
        picture = screenNow();
        auto time = [](const LapTime& t) {
            return std::to_string(t.minutes) + ":" + std::to_string(t.seconds) + ":" +
                   std::to_string(t.hundredths);
        };
        shown.push_back(table(Text::SpeedLabel, 10, kDashboardY, 14));
        shown.push_back(same("200", 115, kDashboardY, 14));
        shown.push_back(table(Text::LapLabel, 160, kDashboardY, 12));
        shown.push_back(same("3", 230, kDashboardY, 12));
        shown.push_back(same(time(raceState.lapTimes[0]), 260, kDashboardY, 4));
        shown.push_back(same(time(raceState.lapTimes[1]), 360, kDashboardY, 2));
        shown.push_back(same(time(raceState.lapTimes[2]), 465, kDashboardY, 14));
        shown.push_back(table(Text::Crash, 250, 240, 14, 2));
    });
}

TEST_F(EnglishScreens, ThePlacingAndTheNameEntry) {
    compare([this](std::vector<Shown>& shown) {
        clearScoreFile(1);
        selectedTrack = 1;
        raceState.lapTimes[0] = {0, 0, 20, 0};
        current->typeText("\r");
        keepScreenAtKeyWait(1);
        recordBestLap();
        Shown placed = table(Text::Placed, 240, 130, 14);
        placed.finnish += "1 !";
        placed.english += "1 !";
        shown.push_back(placed);
        shown.push_back(table(Text::TypeName, 150, 229, 12));
        // The typed name's echo: console cells of 8 x 16 from (288, 224) to the edge.
        Shown name{"", "", 288, 224, 4};
        name.roomCells = 44;
        name.roomHeight = 16;
        shown.push_back(name);
    });
}

TEST_F(EnglishScreens, TheResults) {
    compare([this](std::vector<Shown>& shown) {
        raceState.lap = 1;
        raceState.topSpeed = 187;
        showResults();
        picture = screenNow();
        shown.push_back(table(Text::TooHard, 180, 150, 10));
        const Text labels[3] = {Text::Lap1Time, Text::Lap2Time, Text::Lap3Time};
        const uint8_t colours[3] = {4, 2, 14};
        for (int k = 0; k < 3; ++k) {
            shown.push_back(table(labels[k], 190, 200 + 20 * k, colours[k]));
            shown.push_back(same("0:0:0", 370, 200 + 20 * k, colours[k]));
        }
        shown.push_back(same("Top speed:", 190, 260, 13));
        shown.push_back(same("187", 280, 260, 13));
        shown.push_back(table(Text::RaceAgainPrompt, 100, 400, 14));
    });
}

// Every text of the table is on one of the screens above, or on the console.
TEST(EnglishTexts, EveryTextHasAnEnglishTwinInCodePage437) {
    for (int t = 0; t < static_cast<int>(Text::Count); ++t) {
        const std::string_view fi = gameText(static_cast<Text>(t), Language::Finnish);
        const std::string_view en = gameText(static_cast<Text>(t), Language::English);
        EXPECT_FALSE(en.empty()) << fi;
        EXPECT_NE(en, fi);
        EXPECT_LE(en.size(), fi.size()) << en;
        for (unsigned char c : en) EXPECT_TRUE(c >= 32 && c < 127) << en;
    }
}

}  // namespace
