// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

bool fewKeys(std::string_view name) {
    for (const char* k : {"Up", "Down", "Left", "Right", "B", "Escape", "W", "A", "S", "D",
                          "Left Shift", "#", "Keypad 8"})
        if (name == k) return true;
    return false;
}

struct LineCase {
    const char* name;
    std::string text;
    std::function<bool(const Settings&)> applied;
    std::vector<std::pair<int, std::string>> problems;  // line and message
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(SettingsLines, AreAppliedOrReportedByLine) {
    const LineCase& c = GetParam();
    Settings s;
    const auto problems = parseSettings(c.text, s, fewKeys);
    std::vector<std::pair<int, std::string>> got;
    for (const SettingsProblem& p : problems) got.push_back({p.line, p.message});
    EXPECT_EQ(got, c.problems);
    EXPECT_TRUE(c.applied(s));
}

const Settings kDefaults;

bool onlyDefaults(const Settings& s) {
    bool same = s.scale == kDefaults.scale && s.fullscreen == kDefaults.fullscreen &&
                s.volume == kDefaults.volume && s.gamepad == kDefaults.gamepad &&
                s.deadzone == kDefaults.deadzone && s.replays == kDefaults.replays &&
                s.ghost == kDefaults.ghost && s.speakerModel == kDefaults.speakerModel &&
                s.language == kDefaults.language && s.palette == kDefaults.palette &&
                s.board == kDefaults.board && s.boardName == kDefaults.boardName;
    for (int k = 0; k < kRaceKeys; ++k) same = same && s.raceKeys[k] == kDefaults.raceKeys[k];
    return same;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsLines,
    ::testing::Values(
        LineCase{"Empty", "", onlyDefaults, {}},
        LineCase{"OnlyComments", "# a comment\n   # indented\n\n\t\n", onlyDefaults, {}},
        LineCase{"EveryKind",
                 "scale = 3\nfullscreen = on\nvolume = 0\ngamepad = off\ndeadzone = 90\n"
                 "key_accelerate = W\nkey_left = Left Shift\nreplays = on\nghost = on\n"
                 "speaker = Model\nlanguage = en\npalette = tritanopia\n"
                 "board = http://127.0.0.1:8080\nboard_name = Mäkinen\n",
                 [](const Settings& s) {
                     return s.scale == 3 && s.fullscreen && s.volume == 0 && !s.gamepad &&
                            s.deadzone == 90 && s.replays && s.ghost == Ghost::Record &&
                            s.speakerModel && s.board == "http://127.0.0.1:8080" &&
                            s.boardName == "Mäkinen" && s.language == Language::English &&
                            s.palette == Palette::Tritanopia && s.raceKeys[kAccelerate] == "W" &&
                            s.raceKeys[kSteerLeft] == "Left Shift" && s.raceKeys[kBrake] == "Down";
                 },
                 {}},
        LineCase{"OddSpacingCaseAndLineEnds",
                 "\xEF\xBB\xBF  volume=7\r\n\tVOLUME\t =   8   \r\nFullScreen = ON\n"
                 "scale=auto",
                 [](const Settings& s) { return s.volume == 8 && s.fullscreen && s.scale == 0; },
                 {{2, "volume is set again (first on line 1); the last one counts"}}},
        LineCase{"CommentsAfterAValueAndAHashKey",
                 "volume = 40 # quieter\nkey_full_speed = #\nkey_brake = S#not a comment\n",
                 [](const Settings& s) {
                     return s.volume == 40 &&
                            s.raceKeys[kFullSpeed] == kDefaults.raceKeys[kFullSpeed];
                 },
                 {{2, "key_full_speed has no value"},
                  {3, "key_brake: unknown key name \"S#not a comment\""}}},
        LineCase{"EveryPaletteAndLanguageInAnyCase",
                 "palette = Deuteranopia\npalette = protanopia\nlanguage = EN\nlanguage = fi\n"
                 "palette = CONTRAST\n",
                 [](const Settings& s) {
                     return s.palette == Palette::Contrast && s.language == Language::Finnish;
                 },
                 {{2, "palette is set again (first on line 1); the last one counts"},
                  {4, "language is set again (first on line 3); the last one counts"}}},
        LineCase{"TheLaterLineWinsAndIsNamedOnce",
                 "volume = 10\nvolume = 20\nscale = 2\nvolume = 30\nvolume = x\nscale = 3\n",
                 [](const Settings& s) { return s.volume == 30 && s.scale == 3; },
                 {{2, "volume is set again (first on line 1); the last one counts"},
                  {5, "volume takes 0 to 100, not \"x\""},
                  {6, "scale is set again (first on line 3); the last one counts"}}},
        // Whatever a bad line holds reaches the terminal as text: escaped, and cut.
        LineCase{"ControlAndNonTextBytesEscaped",
                 "\x1b[2J\x07\n"
                 "volume = \xff\xfe\xc3\xa4\x7f\n"
                 "key_left = a\"b\\c\xc2\x85\xed\xa0\x80\n",
                 onlyDefaults,
                 {{1, "not a `name = value` line: \"\\x1B[2J\\x07\""},
                  {2, "volume takes 0 to 100, not \"\\xFF\\xFE\xc3\xa4\\x7F\""},
                  {3, "key_left: unknown key name \"a\\\"b\\\\c\\xC2\\x85\\xED\\xA0\\x80\""}}},
        LineCase{"ALongLineShowsItsFirstSixtyCharacters",
                 "volume = " + std::string(59, '9') + "\xc3\xa4" + std::string(1000, '9') +
                     "\n"
                     "scale = 2\n",
                 [](const Settings& s) { return s.scale == 2; },
                 {{1, "volume takes 0 to 100, not \"" + std::string(59, '9') + "\xc3\xa4\"..."}}},
        LineCase{"BadLinesChangeNothing",
                 "volume = 101\nvolume = -1\nvolume = 5x\nvolume = 99999999999\ndeadzone = 91\n"
                 "scale = 0\nscale = 17\nfullscreen = yes\ngamepad =\nkey_left = Spacebar\n"
                 "sound = on\n= 3\njust words\nspeaker = on\nlanguage = english\nlanguage = sv\n"
                 "palette = deutan\npalette =\npalette = original contrast\n",
                 onlyDefaults,
                 {{1, "volume takes 0 to 100, not \"101\""},
                  {2, "volume takes 0 to 100, not \"-1\""},
                  {3, "volume takes 0 to 100, not \"5x\""},
                  {4, "volume takes 0 to 100, not \"99999999999\""},
                  {5, "deadzone takes 0 to 90, not \"91\""},
                  {6, "scale takes auto or 1 to 16, not \"0\""},
                  {7, "scale takes auto or 1 to 16, not \"17\""},
                  {8, "fullscreen takes on or off, not \"yes\""},
                  {9, "gamepad has no value"},
                  {10, "key_left: unknown key name \"Spacebar\""},
                  {11, "unknown setting \"sound\""},
                  {12, "unknown setting \"\""},
                  {13, "not a `name = value` line: \"just words\""},
                  {14, "speaker takes model or clean, not \"on\""},
                  {15, "language takes fi or en, not \"english\""},
                  {16, "language takes fi or en, not \"sv\""},
                  {17,
                   "palette takes original, deuteranopia, protanopia, tritanopia or contrast, "
                   "not \"deutan\""},
                  {18, "palette has no value"},
                  {19,
                   "palette takes original, deuteranopia, protanopia, tritanopia or contrast, "
                   "not \"original contrast\""}}},
        // An empty board is the default's own line; a bad one keeps the one before.
        LineCase{"BoardGhostAndName",
                 "board = https://zuzu.example.org/board/\nboard =\nboard = ftp://x\n"
                 "board = http://x/?a=1\nboard_name = \xc3\xa4\xc3\xa4\nboard_name = "
                 "abcdefghijklmnop\nboard_name = a\xe2\x82\xac"
                 "b\nghost = world\nghost = "
                 "yes\n",
                 [](const Settings& s) {
                     return s.board.empty() && s.boardName == "\xc3\xa4\xc3\xa4" &&
                            s.ghost == Ghost::World;
                 },
                 {{2, "board is set again (first on line 1); the last one counts"},
                  {3,
                   "board takes an address like http://host:8080 or https://host/path, not "
                   "\"ftp://x\""},
                  {4,
                   "board takes an address like http://host:8080 or https://host/path, not "
                   "\"http://x/?a=1\""},
                  {6, "board_name takes at most 15 characters, not \"abcdefghijklmnop\""},
                  {7,
                   "board_name takes only characters the game can show, not "
                   "\"a\xe2\x82\xac"
                   "b\""},
                  {9, "ghost takes off, on or world, not \"yes\""}}},
        LineCase{"GoodLinesAroundABadOne",
                 "volume = 30\nvolume = loud\nscale = 2\n",
                 [](const Settings& s) { return s.volume == 30 && s.scale == 2; },
                 {{2, "volume takes 0 to 100, not \"loud\""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Settings, TheDefaultsAreWhatTheGameAlwaysDid) {
    EXPECT_EQ(kDefaults.scale, 0);
    EXPECT_FALSE(kDefaults.fullscreen);
    EXPECT_EQ(kDefaults.volume, 60);
    EXPECT_TRUE(kDefaults.gamepad);
    EXPECT_EQ(kDefaults.deadzone, 25);
    EXPECT_FALSE(kDefaults.replays);
    EXPECT_EQ(kDefaults.ghost, Ghost::Off);
    // No board: the game never touches the network.
    EXPECT_EQ(kDefaults.board, "");
    EXPECT_EQ(kDefaults.boardName, "");
    EXPECT_FALSE(kDefaults.speakerModel);
    EXPECT_EQ(kDefaults.language, Language::Finnish);
    EXPECT_EQ(kDefaults.palette, Palette::Original);
    for (int k = 0; k < kRaceKeys; ++k) EXPECT_EQ(kDefaults.raceKeys[k], kDefaultRaceKeys[k]);
}

// The file written for a new player reads back as the defaults, names every
// setting once, and has a comment before the first of each group.
TEST(Settings, TheWrittenFileReadsBackAsTheDefaults) {
    const std::string text = defaultSettingsText();
    Settings s;
    s.volume = 1;
    s.raceKeys[kGiveUp] = "Q";
    s.language = Language::English;
    s.palette = Palette::Contrast;
    s.board = "http://x";
    s.ghost = Ghost::World;
    EXPECT_TRUE(parseSettings(text, s, fewKeys).empty()) << text;
    EXPECT_TRUE(onlyDefaults(s));
    for (const char* name :
         {"scale", "fullscreen", "volume", "speaker", "gamepad", "deadzone", "replays", "ghost",
          "key_accelerate", "key_brake", "key_left", "key_right", "key_full_speed", "key_give_up",
          "language", "palette", "board", "board_name"}) {
        const std::string line = "\n" + std::string(name) + " =";
        const size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_EQ(text.find(line, at + 1), std::string::npos) << name << " twice";
    }
    for (const char* commented :
         {"\nscale = ", "\nfullscreen = ", "\nvolume = ", "\nspeaker = ", "\ngamepad = ",
          "\ndeadzone = ", "\nreplays = ", "\nghost = ", "\nkey_accelerate = ", "\nlanguage = ",
          "\npalette = ", "\nboard =", "\nboard_name ="}) {
        const size_t at = text.find(commented);
        const size_t lineStart = text.rfind('\n', at - 1) + 1;
        EXPECT_EQ(text[lineStart], '#') << commented << " has no comment";
    }
}

// What reaches the HTTP client as the board's address: nothing it could read
// another way (a user, a query, a space, a stray byte).
TEST(Settings, BoardAddresses) {
    struct Case {
        const char* address;
        bool taken;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", true},
        {"http://localhost", true},
        {"https://zuzu.example.org/world/board", true},
        {"http://[::1]:80/", true},
        {"http://board-1.example:65535", true},
        {"http://", false},
        {"http://:8080", false},
        {"http://x:", false},
        {"http://x:0", false},
        {"http://x:65536", false},
        {"http://x:80a", false},
        {"http://[::1", false},
        {"http://[]:80", false},
        {"http://[::1]x", false},
        {"http://user@x", false},
        {"http://x/a b", false},
        {"http://x/a%20b", false},
        {"http://x/#f", false},
        {"HTTP://x", false},
        {"ws://x", false},
        {"x:8080", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isBoardAddress(c.address), c.taken) << c.address;
    EXPECT_FALSE(isBoardAddress(std::string_view("http://x/a\0b", 12)));
}

TEST(Settings, TheScaleVariableWinsWhenItIsAScale) {
    struct Case {
        const char* variable;
        int scale;
        bool taken;  // false: a value to complain about
    };
    const Case cases[] = {{nullptr, 2, true}, {"", 2, true},     {"3", 3, true},
                          {" 4 ", 4, true},   {"0", 2, false},   {"17", 2, false},
                          {"x", 2, false},    {"auto", 2, false}};
    for (const auto& [variable, scale, taken] : cases) {
        Settings s;
        s.scale = 2;
        EXPECT_EQ(applyEnvironment(s, variable), taken) << (variable ? variable : "(unset)");
        EXPECT_EQ(s.scale, scale) << (variable ? variable : "(unset)");
    }
}

}  // namespace
