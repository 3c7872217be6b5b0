// SPDX-License-Identifier: GPL-3.0-or-later
// A whole game in English in the headless twin, answered with the English keys and
// with the Finnish ones, against the same game in Finnish: the screens speak the
// language, and the score file comes out byte for byte the same.
#include <filesystem>
#include <string>
#include <vector>

#include "autopilot.h"
#include "common/texts.h"
#include "frame_watch.h"
#include "headless_game.h"
#include "input/keyboard.h"
#include "race/race.h"
#include "screen_text.h"
#include "track/track.h"

namespace {

struct GameCase {
    const char* name;
    Language language;
    int yes, again, back;  // the keys pressed
    // What the player sees and hears of it.
    std::vector<std::string> consoleBefore;  // before the graphics start
    std::string heading, title, question, placing, nameHint, lapLabel, prompt;
    std::pair<int, int> soundAnswers, againAnswers;  // what the pad and the page are told
};

void PrintTo(const GameCase& c, std::ostream* os) {
    *os << c.name;
}

const GameCase kFinnish{"Finnish",
                        Language::Finnish,
                        'k',
                        'c',
                        'q',
                        {"Tyhjent\x84\x84 oval.scr", "Iske jotain nappia"},
                        "-Valitse rata-",
                        "KASIKKO",
                        "Haluatko nauttia \x84\x84nitehosteista K tai E",
                        "Saavutit sijan 1 !",
                        "Kirjoita nimesi:",
                        "1. kierroksen aika:",
                        "Paina 'Q' jos luovutat 'C' jos haluat ajaa uudelleen",
                        {'k', 'e'},
                        {'c', 'q'}};

GameCase english(const char* name, int yes, int again) {
    return {name,
            Language::English,
            yes,
            again,
            'q',
            {"Clearing oval.scr", "Press any key"},
            "-Choose track-",
            "FIGURE 8",
            "Would you like sound effects Y or N",
            "You're number 1 !",
            "Enter your name:",
            "Lap 1 time:",
            "Press 'Q' to give up, 'R' to race again",
            {'y', 'n'},
            {'r', 'q'}};
}

class WholeGame : public HeadlessGame, public ::testing::WithParamInterface<GameCase> {
  protected:
    void SetUp() override {
        HeadlessGame::SetUp();
        std::filesystem::copy_file(std::filesystem::path(ZUZU_BINARY_DIR) / "game" / "oval.trk",
                                   "oval.trk");
    }

    // The game from the command line's reset of course 1 to the farewell: a race
    // of one lap driven by the autopilot and given up in the second, a placing, the
    // same course again given up at once, back to the menu, Esc. The score file
    // it leaves.
    std::vector<uint8_t> playOneGame(const GameCase& c) {
        gameLanguage = c.language;
        Autopilot pilot(Autopilot::loadLine("oval"));
        FrameWatch watch;
        int races = 0;
        headless.onPause = [&](int) {
            if (!watch.newFrame(headless)) return;
            if (watch.frame() == 1) ++races;
            const bool giveUp = races == 2 || raceState.lap == 2 || watch.frame() > 20000;
            if (giveUp) {
                pilot.releaseAll(headless);
                if (!keyHeld(kScanEsc)) headless.deliverKeyboardByte(kScanEsc);
            } else {
                pilot.frame(headless);
            }
        };
        int step = 0;
        headless.onKeyWait = [&] {
            if (!headless.keys.empty()) return;
            switch (step++) {
                case 0:  // "Iske jotain nappia"
                    consoleBefore = headless.terminal;
                    headless.keys.push_back('x');
                    break;
                case 1:  // the menu
                    heading = readText(195, 11, 15, 15, 2);
                    title = readText(50, 70 + 20 * 4, 2, 12, 2);
                    headless.keys.push_back(13);
                    break;
                case 2:  // the sound question
                    question = readText(150, 220, 15, 40);
                    soundAnswers = {headless.answerYes, headless.answerNo};
                    headless.keys.push_back(c.yes);
                    break;
                case 3:  // the placing
                    placing = readText(240, 130, 14, 20);
                    nameHint = readText(150, 229, 12, 16);
                    headless.typeText("Pilot\r");
                    break;
                case 4:  // the results of the first race
                    lapLabel = readText(190, 200, 4, 19);
                    prompt = readText(100, 400, 14, 52);
                    againAnswers = {headless.answerYes, headless.answerNo};
                    // A key that answers nothing is passed over.
                    headless.keys = {'x', c.again};
                    break;
                case 5:  // the results of the second
                    headless.keys.push_back(c.back);
                    break;
                case 6:  // the menu, the new row on top
                    headless.keys.push_back(27);
                    break;
                default:
                    ADD_FAILURE() << "a key was asked for after the menu's Esc";
                    headless.keys.push_back(27);
            }
        };
        EXPECT_EQ(play({"1"}), 0);
        EXPECT_EQ(step, 7);
        EXPECT_EQ(races, 2);
        EXPECT_EQ(gameSettings.engineHz, 40) << "sound was asked for";
        farewell = headless.terminal.empty() ? "" : headless.terminal.back();
        return readFile("oval.scr");
    }

    std::vector<std::string> consoleBefore;
    std::string heading, title, question, placing, nameHint, lapLabel, prompt, farewell;
    std::pair<int, int> soundAnswers, againAnswers;
};

TEST_P(WholeGame, SpeaksItsLanguageAndKeepsTheScoreFile) {
    const GameCase& c = GetParam();
    const std::vector<uint8_t> scores = playOneGame(c);
    EXPECT_EQ(consoleBefore, c.consoleBefore);
    EXPECT_EQ(heading, c.heading);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(question, c.question);
    EXPECT_EQ(soundAnswers, c.soundAnswers);
    EXPECT_EQ(placing, c.placing);
    EXPECT_EQ(nameHint, c.nameHint);
    EXPECT_EQ(lapLabel, c.lapLabel);
    EXPECT_EQ(prompt, c.prompt);
    EXPECT_EQ(againAnswers, c.againAnswers);
    EXPECT_EQ(farewell, "Thanks for playing ZUZU II v.2.0 ! Says Tirpana");
    ASSERT_EQ(scores.size(), 440u);
    std::string firstName(scores.begin() + 1, scores.begin() + 1 + scores[0]);
    EXPECT_EQ(firstName, "Pilot");

    if (c.language == Language::Finnish) return;
    // The same game in Finnish writes the same bytes.
    resetGameState();
    headless = HeadlessPlatform();
    std::filesystem::remove("oval.scr");
    EXPECT_EQ(playOneGame(kFinnish), scores);
}

INSTANTIATE_TEST_SUITE_P(Keys, WholeGame,
                         ::testing::Values(kFinnish, english("EnglishKeys", 'y', 'r'),
                                           english("FinnishKeysInEnglish", 'k', 'c')),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
