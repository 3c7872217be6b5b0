// SPDX-License-Identifier: GPL-3.0-or-later
#include <filesystem>
#include <string>
#include <vector>

#include "headless_game.h"
#include "input/keyboard.h"
#include "pc/font.h"
#include "race/race.h"
#include "screen_text.h"
#include "track/track.h"

namespace {

const std::string kFarewell = "Thanks for playing ZUZU II v.2.0 ! Says Tirpana";
const std::string kInvalid = "Virheellinen parametri !";
const std::string kPressAKey = "Iske jotain nappia";

class ShellTest : public HeadlessGame {
  protected:
    // Esc is held in every race, so each race ends on its first frame.
    void escEveryRace() {
        headless.onPause = [this](int) {
            if (headless.keyboardHandler() && !keyHeld(kScanEsc)) headless.deliverKeyboardByte(1);
        };
    }
    // How many races ran: each ends with its 500 ms pause.
    int racesRun() const { return raceEnds; }
    void countRaces() {
        auto previous = headless.onPause;
        headless.onPause = [this, previous](int ms) {
            if (previous) previous(ms);
            if (ms == 500 && headless.keyboardHandler()) ++raceEnds;
        };
    }
    int raceEnds = 0;
};

struct ArgumentCase {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> lines;  // before the graphics start
    std::string clearedFile;         // "" when no score file may appear
};

void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.name << ":";
    for (const std::string& a : c.args) *os << " \"" << a << "\"";
}

class CommandLine : public ShellTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(CommandLine, ClearsOrReportsThenWaitsForOneKey) {
    const ArgumentCase& c = GetParam();
    const bool waits = !c.args.empty();
    if (waits) headless.keys.push_back('x');  // "Iske jotain nappia"
    headless.keys.push_back(27);              // Esc in the menu
    int keyWaitsBeforeGraphics = 0;
    headless.onKeyWait = [&] { keyWaitsBeforeGraphics += !headless.graphics; };

    EXPECT_EQ(play(c.args), 0);
    EXPECT_EQ(keyWaitsBeforeGraphics, waits ? 1 : 0);
    ASSERT_GE(headless.terminal.size(), c.lines.size());
    const std::vector<std::string> before(headless.terminal.begin(),
                                          headless.terminal.begin() + c.lines.size());
    EXPECT_EQ(before, c.lines);
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        EXPECT_EQ(entry.path().filename().string(), c.clearedFile) << "unexpected file";
    }
    if (!c.clearedFile.empty()) {
        EXPECT_EQ(readFile(c.clearedFile).size(), 440u);
    }
}

std::vector<ArgumentCase> argumentCases() {
    const std::vector<std::string> invalid{kInvalid, kPressAKey};
    auto cleared = [](std::string stem) {
        return std::vector<std::string>{"Tyhjent\x84\x84 " + stem + ".scr", kPressAKey};
    };
    return {
        {"NoArgument", {}, {}, ""},
        {"Three", {"3"}, cleared("star"), "star.scr"},
        {"Zero", {"0"}, invalid, ""},
        {"Thirteen", {"13"}, invalid, ""},
        {"MinusThree", {"-3"}, invalid, ""},
        {"Letter", {"x"}, invalid, ""},
        {"DigitThenLetter", {"3x"}, invalid, ""},
        {"EmptyText", {""}, invalid, ""},
        {"LeadingBlank", {" 3"}, cleared("star"), "star.scr"},
        {"TrailingBlank", {"3 "}, invalid, ""},
        {"Hex0C", {"$C"}, cleared("guitar"), "guitar.scr"},
        {"Hex0cInLowerCase", {"$c"}, cleared("guitar"), "guitar.scr"},
        {"PlusAndLeadingZero", {"+012"}, cleared("guitar"), "guitar.scr"},
        {"MinusHex", {"-$C"}, invalid, ""},
        {"DollarAlone", {"$"}, invalid, ""},
        {"ThreePlus65536", {"65539"}, invalid, ""},
        {"TwentyNines", {"99999999999999999999"}, invalid, ""},
        {"TwoArguments", {"3", "4"}, cleared("star"), "star.scr"},
        {"One", {"1"}, cleared("oval"), "oval.scr"},
        {"Eleven", {"11"}, cleared("jammu"), "jammu.scr"},
    };
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLine, ::testing::ValuesIn(argumentCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(ShellTest, ShutdownClearsTheTextScreenAndSaysGoodbye) {
    headless.keys = {27};
    EXPECT_EQ(play(), 0);
    ASSERT_GE(headless.terminal.size(), 2u);
    EXPECT_EQ(headless.terminal[headless.terminal.size() - 2], HeadlessPlatform::kTerminalCleared);
    EXPECT_EQ(headless.terminal.back(), kFarewell);
    EXPECT_EQ(headless.terminalColour, 7);
    EXPECT_FALSE(headless.graphics);
    EXPECT_EQ(headless.graphicsEntries, 1);
}

// The final title drawn from the font table by hand, at the coordinates of the title.
void drawReference(uint8_t (*ref)[kScreenWidth], int x, int y, std::string_view text, int n) {
    for (unsigned char ch : text) {
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                if (kFont8x8[ch][r] & (0x80 >> c))
                    for (int by = 0; by < n; ++by)
                        for (int bx = 0; bx < n; ++bx) ref[y + r * n + by][x + c * n + bx] = 13;
        x += 8 * n;
    }
}

TEST_F(ShellTest, TheTitleEndsAsZuzuIIVersion20AfterItsPauses) {
    static uint8_t shown[kScreenHeight][kScreenWidth];
    int64_t menuAt = -1;
    headless.onKeyWait = [&] {
        if (menuAt < 0) menuAt = headless.nowMs;
    };
    headless.onPause = [&](int ms) {
        if (ms == 1000) std::memcpy(shown, screen.pixels, sizeof shown);
    };
    headless.keys = {27};
    play();
    static uint8_t ref[kScreenHeight][kScreenWidth];
    std::memset(ref, 0, sizeof ref);
    drawReference(ref, 325, 200, "ZU", 5);
    drawReference(ref, 245, 200, "ZU", 5);
    drawReference(ref, 285, 250, "II", 5);
    drawReference(ref, 375, 278, "Version 2.0", 1);
    int differing = 0;
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) differing += shown[y][x] != ref[y][x];
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(menuAt, 500 + 65 * 10 + 500 + 1000);
}

class MenuTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        selectedTrack = 1;
    }
    // Whether menu line i reads as its title in white (highlighted); otherwise it
    // must read as its title in green.
    static bool highlighted(int i) {
        static const char* const kTitles[13] = {
            "",       "OVAL-1",   "OFF ROAD",    "STAR",       "KASIKKO", "PORTTI RATA", "BANTSKU",
            "MONTSA", "SUOLISTO", "WATER WORLD", "VAUHTIA!!!", "OVAL-2",  "SOITIN"};
        const std::string title = kTitles[i];
        const bool white = readText(50, 70 + 20 * i, 15, 12, 2) == title;
        if (!white) {
            EXPECT_EQ(readText(50, 70 + 20 * i, 2, 12, 2), title) << "line " << i;
        }
        return white;
    }
};

struct MenuCase {
    const char* name;
    int startTrack;
    std::vector<int> keys;
    int track;
    bool quit;
};

void PrintTo(const MenuCase& c, std::ostream* os) {
    *os << c.name;
}

class MenuKeys : public MenuTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuKeys, MoveTheHighlightAndEnd) {
    const MenuCase& c = GetParam();
    selectedTrack = static_cast<int16_t>(c.startTrack);
    headless.keys.assign(c.keys.begin(), c.keys.end());
    chooseTrack();
    EXPECT_TRUE(headless.keys.empty()) << "every key is read";
    EXPECT_EQ(selectedTrack, c.track);
    EXPECT_EQ(quitRequested, c.quit);
    EXPECT_EQ(screen.textSize, 1);
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(highlighted(i), i == c.track);
    // The table is erased: nothing drawn right of the track lines.
    for (int y = 80; y < 300; ++y)
        for (int x = 280; x < 640; ++x) ASSERT_EQ(getPixel(x, y), 0) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    Menu, MenuKeys,
    ::testing::Values(MenuCase{"UpAtTheTop", 1, {0, 72, 13}, 1, false},
                      MenuCase{"DownAtTheBottom", 12, {0, 80, 13}, 12, false},
                      MenuCase{"LettersHAndP", 5, {'H', 'P', 72, 80, 13}, 5, false},
                      MenuCase{"TypedAheadArrows", 1, {0, 80, 0, 80, 0, 80, 0, 72, 13}, 3, false},
                      MenuCase{"OtherKeysOnlyRedraw", 4, {'a', 9, 8, ' ', 13}, 4, false},
                      MenuCase{"Esc", 7, {0, 80, 27}, 8, true},
                      MenuCase{"ExtendedKeyWithSecondCode13", 2, {0, 13}, 2, false},
                      MenuCase{"ExtendedKeyWithSecondCode27", 2, {0, 27}, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, DrawsHeadingHintAndTheHighlightedTracksTable) {
    headless.keys = {13};
    headless.onKeyWait = [&] {
        // The heading and the hint in white at magnification 2, the table in white.
        EXPECT_EQ(readText(195, 11, 15, 15, 2), "-Valitse rata-");
        EXPECT_EQ(readText(20, 450, 15, 19, 2), "esc - exit to dos");
        EXPECT_EQ(readText(280, 80, 15, 4), "Nimi");
    };
    chooseTrack();
}

TEST_F(ShellTest, SoundAnswersSetTheToneOrGoBackToTheMenu) {
    struct Case {
        int answer;
        int16_t engineHz, beepHz;
        bool races;
    };
    for (const Case c : {Case{'k', 40, 200, true}, Case{'e', 0, 0, true}, Case{'K', 7, 9, false},
                         Case{'E', 7, 9, false}, Case{13, 7, 9, false},
                         // The English answers are English only.
                         Case{'y', 7, 9, false}, Case{'n', 7, 9, false}}) {
        resetGameState();
        gameSettings = {7, 9};
        raceEnds = 0;
        escEveryRace();
        countRaces();
        headless.keys = {0, 80, 13, c.answer};
        if (c.races) headless.keys.push_back('q');
        headless.keys.push_back(27);
        int16_t menuTrackAfterAnswer = 0;
        int waits = 0;
        headless.onKeyWait = [&] {
            if (++waits == 5 + (c.races ? 1 : 0)) menuTrackAfterAnswer = selectedTrack;
        };
        EXPECT_EQ(play(), 0);
        EXPECT_EQ(gameSettings.engineHz, c.engineHz) << c.answer;
        EXPECT_EQ(gameSettings.beepHz, c.beepHz) << c.answer;
        EXPECT_EQ(racesRun(), c.races ? 1 : 0) << c.answer;
        EXPECT_EQ(menuTrackAfterAnswer, 2) << "the menu opens on the same track";
    }
}

TEST_F(ShellTest, AnArrowAtTheSoundQuestionLeavesItsScanCodeToTheMenu) {
    // The arrow's 0 goes back to the menu; its 72 is then an ordinary key there.
    headless.keys = {0, 80, 13, 0, 72, 27};
    EXPECT_EQ(play(), 0);
    EXPECT_EQ(selectedTrack, 2);
    EXPECT_TRUE(headless.keys.empty());
}

TEST_F(ShellTest, AnArrowAtThePressAKeyPromptEndsTheWaitWithItsFirstCode) {
    headless.keys = {0, 80, 27};  // the 80 is the menu's first key: an ordinary code
    EXPECT_EQ(play({"5"}), 0);
    EXPECT_EQ(selectedTrack, 1);
}

TEST_F(ShellTest, ResultsWaitIgnoresAllButLowerCaseQAndC) {
    escEveryRace();
    countRaces();
    // Q, C, Enter, Esc and the English "r" do nothing; "c" races again at once, "q"
    // goes to the menu.
    headless.keys = {13, 'e', 'Q', 'C', 13, 27, 'r', 'c', 'x', 0, 113, 27};
    EXPECT_EQ(play(), 0);
    EXPECT_EQ(racesRun(), 2);
    EXPECT_EQ(gameSettings.engineHz, 0) << "a repeated race keeps the answer";
    EXPECT_TRUE(headless.keys.empty());
}

TEST_F(ShellTest, QAtTheResultsOpensTheMenuOnTheTrackJustRaced) {
    escEveryRace();
    headless.keys = {0, 80, 0, 80, 13, 'k', 'q', 13, 'e', 'q', 27};
    std::vector<int16_t> raced;
    auto esc = headless.onPause;
    headless.onPause = [&](int ms) {
        if (ms == 500 && headless.keyboardHandler()) raced.push_back(selectedTrack);
        esc(ms);
    };
    EXPECT_EQ(play(), 0);
    EXPECT_EQ(raced, (std::vector<int16_t>{3, 3}));
}

// Each screen that waits for a key tells the platform which codes answer it yes
// and no, so that a gamepad's A and B give those; nothing else hears of it.
TEST_F(ShellTest, EveryKeyWaitSaysWhatItsYesAndNoAre) {
    escEveryRace();
    headless.keys = {'x', 13, 'K', 13, 'e', 'q', 27};
    std::vector<std::pair<int, int>> answers;
    headless.onKeyWait = [&] { answers.push_back({headless.answerYes, headless.answerNo}); };
    EXPECT_EQ(play(), 0);
    const std::pair<int, int> menu{13, 27}, sound{'k', 'e'}, results{'c', 'q'};
    EXPECT_EQ(answers,
              (std::vector<std::pair<int, int>>{menu, menu, sound, menu, sound, results, menu}));
}

}  // namespace
