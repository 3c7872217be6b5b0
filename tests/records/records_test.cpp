// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/records.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <vector>

#include "permission_obstacle.h"
#include "race/race_test_support.h"
#include "screen_text.h"

namespace {

class Records : public RaceTest {
  protected:
    std::vector<uint8_t> freshRow() {
        std::vector<uint8_t> row{13};
        for (char c : std::string("Zuzu Pelimies")) row.push_back(static_cast<uint8_t>(c));
        for (uint8_t b : {0, 0, 48, 117, 0, 0, 100, 0}) row.push_back(b);
        return row;
    }
    // A table of the given times, names "P1".."P20", speeds 50.
    void writeTable(const std::string& name, std::vector<int32_t> times) {
        for (int k = 0; k < kScoreRows; ++k) {
            ScoreEntry& e = scoreTable.rows[k];
            e.name.assign("P" + std::to_string(k + 1));
            e.time = times[k];
            e.topSpeed = 50;
        }
        ASSERT_TRUE(writeScoreFile(name));
        std::memset(&scoreTable, 0, sizeof scoreTable);
    }
    ScoreTable fileTable(const std::string& name) {
        std::memset(&scoreTable, 0, sizeof scoreTable);
        readScoreFile(name);
        return scoreTable;
    }
    void laps(int32_t a, int32_t b, int32_t c) {
        auto lap = [](int32_t t) {
            return LapTime{static_cast<int16_t>(t / 360000), static_cast<int16_t>(t / 6000 % 60),
                           static_cast<int16_t>(t / 100 % 60), static_cast<int16_t>(t % 100)};
        };
        raceState.lapTimes[0] = lap(a);
        raceState.lapTimes[1] = lap(b);
        raceState.lapTimes[2] = lap(c);
    }
    // Exactly the text in the colour at (x, y), and nothing more after it.
    static ::testing::AssertionResult shows(int x, int y, std::string_view text, uint8_t colour) {
        const std::string read = readText(x, y, colour, static_cast<int>(text.size()) + 1);
        if (!text.empty() && read == text) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") in colour "
                                             << int(colour) << " reads \"" << read << "\"";
    }
    std::vector<int32_t> fresh = std::vector<int32_t>(20, 30000);
};

TEST_F(Records, AFreshFileHoldsTwentyIdenticalRows) {
    clearScoreFile(3);
    EXPECT_EQ(headless.terminal, (std::vector<std::string>{"Tyhjent\x84\x84 star.scr"}));
    const std::vector<uint8_t> bytes = readFile("star.scr");
    ASSERT_EQ(bytes.size(), 440u);
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 22 * k, bytes.begin() + 22 * k + 22),
                  freshRow())
            << k;
    clearScoreFile(12);
    EXPECT_EQ(headless.terminal.back(), "Tyhjent\x84\x84 guitar.scr");
    EXPECT_EQ(readFile("guitar.scr").size(), 440u);
}

TEST_F(Records, TheMenuTableOfAFreshFile) {
    clearScoreFile(1);
    clearScreen();
    showScoreTable("oval.scr", 15);
    EXPECT_TRUE(shows(280, 80, "Nimi", 15));
    EXPECT_TRUE(shows(419, 80, "Aika", 15));
    EXPECT_TRUE(shows(500, 80, "Top speed", 15));
    for (int k = 0; k < 20; ++k) {
        EXPECT_TRUE(shows(280, 100 + 10 * k, "Zuzu Pelimies", 15)) << k;
        EXPECT_TRUE(shows(420, 100 + 10 * k, "5:0:0", 15)) << k;
        EXPECT_TRUE(shows(500, 100 + 10 * k, "100", 15)) << k;
    }
    showScoreTable("oval.scr", 0);
    EXPECT_EQ(count(0), kScreenWidth * kScreenHeight) << "the black drawing erases it all";
}

TEST_F(Records, AMissingFileShowsTheTableLastRead) {
    showScoreTable("none.scr", 15);
    for (int k = 0; k < 20; ++k) {
        EXPECT_TRUE(shows(420, 100 + 10 * k, "0:0:0", 15));
        EXPECT_TRUE(shows(500, 100 + 10 * k, "0", 15));
    }
    writeTable("a.scr", std::vector<int32_t>(20, 12345));
    showScoreTable("a.scr", 0);
    clearScreen();
    showScoreTable("none.scr", 15);
    EXPECT_TRUE(shows(280, 100, "P1", 15));
    EXPECT_TRUE(shows(420, 100, "2:3:45", 15));
}

TEST_F(Records, AShortFileReplacesOnlyTheBytesItHolds) {
    writeTable("a.scr", std::vector<int32_t>(20, 0x12345678));
    readScoreFile("a.scr");
    std::vector<uint8_t> bytes(41, 0);
    bytes[0] = 2;
    bytes[1] = 'Z';
    bytes[2] = 'Q';
    writeFile("short.scr", bytes);  // row 0 whole, then row 1's name and 3 bytes of its time
    readScoreFile("short.scr");
    EXPECT_EQ(scoreTable.rows[0].name.view(), "ZQ");
    EXPECT_EQ(scoreTable.rows[0].time, 0);
    EXPECT_EQ(scoreTable.rows[1].name.length, 0);
    EXPECT_EQ(scoreTable.rows[1].time, 0x12000000) << "only the high byte is the old one";
    EXPECT_EQ(scoreTable.rows[2].time, 0x12345678);
    EXPECT_EQ(scoreTable.rows[2].name.view(), "P3");
}

TEST_F(Records, TimesAndNamesInTheTable) {
    std::vector<int32_t> times(20, 30000);
    times[0] = 20 * 6000 + 34 * 100 + 56;
    times[1] = 360000 + 6000;
    writeTable("a.scr", times);
    readScoreFile("a.scr");
    scoreTable.rows[2].name.assign("ABCDEFGHIJKLMNO");
    writeScoreFile("a.scr");
    clearScreen();
    showScoreTable("a.scr", 15);
    EXPECT_TRUE(shows(420, 100, "20:34:56", 15));
    EXPECT_TRUE(shows(420, 110, "1:0:0", 15));
    int past = 0;
    for (int x = 400; x < 420; ++x)
        for (int y = 120; y < 128; ++y) past += getPixel(x, y) != 0;
    EXPECT_EQ(past, 0) << "a 15-character name ends before x 400";
}

TEST_F(Records, ANameLengthAbove15IsTakenAs15) {
    std::vector<uint8_t> bytes(440, 'x');
    bytes[0] = 255;
    writeFile("a.scr", bytes);
    readScoreFile("a.scr");
    EXPECT_EQ(scoreTable.rows[0].name.view().size(), 15u);
}

struct Placing {
    const char* name;
    int32_t bestLap;
    int place;  // 0: none
};

void PrintTo(const Placing& p, std::ostream* os) {
    *os << p.name << " (best lap " << p.bestLap << ", place " << p.place << ")";
}

class Placings : public Records, public ::testing::WithParamInterface<Placing> {};

TEST_P(Placings, FindTheRowWithTiesGoingBelow) {
    const Placing& p = GetParam();
    std::vector<int32_t> times = fresh;
    if (p.bestLap < 10000)
        times = {100,  200,  300,  400,  500,  600,  700,  800,  900,  1000,
                 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900, 2000};
    writeTable("oval.scr", times);
    const std::vector<uint8_t> before = readFile("oval.scr");
    laps(p.bestLap, 0, 0);
    raceState.topSpeed = 123;
    headless.typeText("Ville\r");
    std::vector<std::pair<int, int>> answers;
    headless.onKeyWait = [&] { answers.push_back({headless.answerYes, headless.answerNo}); };
    recordBestLap();
    const ScoreTable t = fileTable("oval.scr");
    if (p.place != 0) {
        // Enter ends the name: a pad's A gives it; B gives nothing there.
        EXPECT_EQ(answers, (std::vector<std::pair<int, int>>(6, {13, 0})));
    }
    if (p.place == 0) {
        EXPECT_EQ(readFile("oval.scr"), before) << "nothing written";
        EXPECT_EQ(headless.keys.size(), 6u) << "no name asked";
        return;
    }
    EXPECT_TRUE(headless.keys.empty());
    const ScoreEntry& e = t.rows[p.place - 1];
    EXPECT_EQ(e.name.view(), "Ville");
    EXPECT_EQ(e.time, p.bestLap);
    EXPECT_EQ(e.topSpeed, 123);
    for (int k = 0; k < p.place - 1; ++k)
        EXPECT_EQ(t.rows[k].name.view(), "P" + std::to_string(k + 1));
    for (int k = p.place; k < 20; ++k)
        EXPECT_EQ(t.rows[k].name.view(), "P" + std::to_string(k)) << k;
}

INSTANTIATE_TEST_SUITE_P(Records, Placings,
                         ::testing::Values(Placing{"BelowAllTakesPlace1", 29999, 1},
                                           Placing{"EqualToTheLastTakesPlace20", 30000, 20},
                                           Placing{"AboveAllWinsNothing", 30001, 0},
                                           Placing{"EqualToRow4GoesBelowIt", 500, 6},
                                           Placing{"BetweenRows", 550, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Records, TheBestLapIsTheSmallestPositiveOne) {
    writeTable("oval.scr", fresh);
    laps(4000, 3500, 3500);
    headless.typeText("\r");
    recordBestLap();
    EXPECT_EQ(fileTable("oval.scr").rows[0].time, 3500);
    laps(0, 4200, 0);  // only lap 1 or 2 driven
    headless.typeText("\r");
    recordBestLap();
    EXPECT_EQ(fileTable("oval.scr").rows[1].time, 4200);
}

TEST_F(Records, EscInLapOneAsksNoNameAndWritesNothing) {
    useCourse("oval");
    writeTable("oval.scr", fresh);
    const std::vector<uint8_t> before = readFile("oval.scr");
    race([&](int n) {
        if (n == 30) press(1);
    });
    EXPECT_EQ(readFile("oval.scr"), before);
    EXPECT_TRUE(shows(180, 150, "Taitaa olla liian vaikee peli sulle", 10));
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(shows(370, 200 + 20 * k, "0:0:0", std::array{4, 2, 14}[k]));
    EXPECT_TRUE(shows(190, 260, "Top speed:", 13));
    EXPECT_TRUE(shows(100, 400, "Paina 'Q' jos luovutat 'C' jos haluat ajaa uudelleen", 14));
}

// The results screen: the three lap times, the race's top speed (not the last
// speed shown), and the taunt only when no lap was completed.
TEST_F(Records, TheResultsScreen) {
    struct Case {
        int16_t lap;
        int32_t laps[3];
        const char* times[3];
        bool taunt;
    };
    const Case cases[] = {
        {1, {0, 0, 0}, {"0:0:0", "0:0:0", "0:0:0"}, true},
        {2, {6543, 0, 0}, {"1:5:43", "0:0:0", "0:0:0"}, false},
        {3, {6543, 707, 123456}, {"1:5:43", "0:7:7", "20:34:56"}, false},
    };
    for (const Case& c : cases) {
        raceState.lap = c.lap;
        laps(c.laps[0], c.laps[1], c.laps[2]);
        raceState.topSpeed = 187;
        raceState.speedKmh = 42;
        showResults();
        EXPECT_EQ(shows(180, 150, "Taitaa olla liian vaikee peli sulle", 10), c.taunt)
            << "lap " << c.lap;
        const char* labels[3] = {
            "1. kierroksen aika:", "2. kierroksen aika:", "3. kierroksen aika:"};
        for (int k = 0; k < 3; ++k) {
            const uint8_t colour = std::array{4, 2, 14}[k];
            EXPECT_TRUE(shows(190, 200 + 20 * k, labels[k], colour));
            EXPECT_TRUE(shows(370, 200 + 20 * k, c.times[k], colour));
        }
        EXPECT_TRUE(shows(190, 260, "Top speed:", 13));
        EXPECT_TRUE(shows(280, 260, "187", 13));
        EXPECT_TRUE(shows(100, 400, "Paina 'Q' jos luovutat 'C' jos haluat ajaa uudelleen", 14));
    }
}

TEST_F(Records, ThePlacingScreenAndTheNameEntry) {
    writeTable("oval.scr", fresh);
    laps(2000, 0, 0);
    std::vector<std::pair<int, int>> before;
    bool checked = false;
    // Twenty characters, a Backspace and a typed ä; the echo shows every one.
    headless.typeText("ABCDEFGHIJKLMNOPQRST");
    headless.keys.push_back(8);
    headless.typeText("\x84");
    headless.keys.push_back(0);  // an arrow: ignored
    headless.keys.push_back(72);
    headless.keys.push_back(27);   // Esc: ignored
    headless.keys.push_back(127);  // Ctrl+Backspace: ignored
    headless.keys.push_back(13);
    headless.onKeyWait = [&] {
        if (headless.keys.size() != 1) return;
        checked = true;
        EXPECT_TRUE(shows(240, 130, "Saavutit sijan 1 !", 14));
        EXPECT_TRUE(shows(150, 229, "Kirjoita nimesi:", 12));
        // 20 cells from (288, 224): 19 letters and the ä, in red.
        for (int i = 0; i < 20; ++i) {
            int red = 0;
            for (int y = 224; y < 240; ++y)
                for (int x = 288 + 8 * i; x < 296 + 8 * i; ++x) red += getPixel(x, y) == 4;
            EXPECT_GT(red, 0) << "cell " << i;
        }
        int after = 0;
        for (int y = 224; y < 240; ++y)
            for (int x = 288 + 160; x < 296 + 160; ++x) after += getPixel(x, y) != 0;
        EXPECT_EQ(after, 0) << "the Backspace took the T away";
    };
    recordBestLap();
    EXPECT_TRUE(checked);
    EXPECT_EQ(fileTable("oval.scr").rows[0].name.view(), "ABCDEFGHIJKLMNO");
}

// Another copy of the game in the same folder writes its table while this player
// types a name: both laps stand, in the table's order, and the place on the
// screen is the one written.
struct MeanwhileCase {
    const char* name;
    std::vector<int32_t> otherTimes;  // the other copy's table: its rows' times
    int place;                        // where this lap of 20.00 s ends up, 0: nowhere
};

void PrintTo(const MeanwhileCase& c, std::ostream* os) {
    *os << c.name;
}

class PlacingMeanwhile : public Records, public ::testing::WithParamInterface<MeanwhileCase> {};

TEST_P(PlacingMeanwhile, BothLapsStandAndTheShownPlaceIsTheWrittenOne) {
    const MeanwhileCase& c = GetParam();
    writeTable("oval.scr", fresh);
    laps(2000, 0, 0);
    headless.typeText("ME\r");
    bool otherWrote = false;
    headless.onKeyWait = [&] {
        if (otherWrote) return;
        otherWrote = true;
        writeTable("oval.scr", c.otherTimes);
        EXPECT_TRUE(shows(240, 130, "Saavutit sijan 1 !", 14));
    };
    recordBestLap();
    ASSERT_TRUE(otherWrote);
    const ScoreTable t = fileTable("oval.scr");
    int mine = 0, others = 0;
    for (int k = 0; k < kScoreRows; ++k) {
        if (t.rows[k].name.view() == "ME") {
            EXPECT_EQ(mine, 0) << "one row of this lap";
            mine = k + 1;
            EXPECT_EQ(t.rows[k].time, 2000);
        } else {
            EXPECT_EQ(t.rows[k].name.view(), "P" + std::to_string(others + 1)) << "row " << k;
            EXPECT_EQ(t.rows[k].time, c.otherTimes[others]);
            ++others;
        }
    }
    EXPECT_EQ(mine, c.place);
    if (c.place > 0) {
        EXPECT_EQ(lastPlacing.place, c.place);
        EXPECT_TRUE(shows(240, 130, "Saavutit sijan " + std::to_string(c.place) + " !", 14));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, PlacingMeanwhile,
    ::testing::Values(
        MeanwhileCase{"AFasterLapAbove",
                      {1500,  30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000,
                       30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000},
                      2},
        MeanwhileCase{"AnEqualLapWrittenFirstStaysAbove",
                      {2000,  2000,  30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000,
                       30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000},
                      3},
        MeanwhileCase{"ASlowerLapBelow",
                      {2500,  30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000,
                       30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000},
                      1},
        MeanwhileCase{"ATableFilledWithFasterLaps", std::vector<int32_t>(20, 1000), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Records, ALineKeepsOnlyWhatFitsFromTheCursor) {
    consoleGotoXY(37, 15);
    headless.typeText(std::string(60, 'x') + "\r");
    EXPECT_EQ(consoleReadLine().size(), 44u);
}

TEST_F(Records, AFolderThatTakesNoNewFileHasTheFileWrittenInPlace) {
    writeTable("oval.scr", fresh);
    std::vector<uint8_t> longer = readFile("oval.scr");
    longer.resize(500, 0x5A);  // more than a table: what is past it goes
    writeFile("oval.scr", longer);
    struct stat st {};
    ASSERT_EQ(stat("oval.scr", &st), 0);
    // The file may be written, the directory may not: no new file can take its place.
    chmod(".", 0555);
    chmod("oval.scr", 0644);
    const int result = inChildObeyingFileModes([] {
        readScoreFile("oval.scr");
        scoreTable.rows[0].time = 1;
        return writeScoreFile("oval.scr") ? 0 : 1;
    });
    chmod(".", 0755);
    ASSERT_NE(result, 125) << "cannot give up root's overrides";
    EXPECT_EQ(result, 0) << "written, the old way";
    struct stat after {};
    ASSERT_EQ(stat("oval.scr", &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino) << "the same file, not a new one";
    EXPECT_EQ(fileTable("oval.scr").rows[0].time, 1);
    EXPECT_EQ(readFile("oval.scr").size(), 440u);
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(".")) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "no temporary file left";
}

TEST_F(Records, ALeftOverTemporaryFileNeverReplacesTheTable) {
    writeTable("oval.scr", fresh);
    writeFile("oval.scr.Ab12Cd", std::vector<uint8_t>(440, 0x41));  // an interrupted write
    const ScoreTable t = fileTable("oval.scr");
    EXPECT_EQ(t.rows[0].time, 30000);
    laps(1000, 0, 0);
    headless.typeText("X\r");
    recordBestLap();
    EXPECT_EQ(fileTable("oval.scr").rows[0].time, 1000);
    EXPECT_EQ(readFile("oval.scr").size(), 440u);
}

TEST_F(Records, AScoreFileThatIsADirectoryStaysOne) {
    std::filesystem::create_directory("oval.scr");
    laps(1000, 0, 0);
    headless.typeText("X\r");
    recordBestLap();  // found in memory, written nowhere
    EXPECT_TRUE(std::filesystem::is_directory("oval.scr"));
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(".")) entries += 1 + 0 * e.is_regular_file();
    EXPECT_EQ(entries, 1);
}

// What stands between the player and the score file, and whether the game may
// write it all the same.
struct Obstacle {
    const char* name;
    std::function<void()> set;  // in the working directory, on oval.scr
    bool written;
    std::function<void()> inPlayer = [] {};  // in the player's process, before the write
};

void PrintTo(const Obstacle& o, std::ostream* os) {
    *os << o.name;
}

class ScoreFileObstacles : public Records, public ::testing::WithParamInterface<Obstacle> {
  protected:
    struct Look {
        bool link;
        mode_t mode;
        uid_t uid;
        gid_t gid;
        std::vector<uint8_t> bytes;
        std::vector<std::string> entries;
    };
    static Look look() {
        Look l{};
        struct stat st {};
        lstat("oval.scr", &st);
        l.link = S_ISLNK(st.st_mode);
        stat("oval.scr", &st);
        l.mode = st.st_mode & 07777;
        l.uid = st.st_uid;
        l.gid = st.st_gid;
        l.bytes = readFile("oval.scr");
        for (auto& e : std::filesystem::recursive_directory_iterator("."))
            l.entries.push_back(e.path().string());
        std::sort(l.entries.begin(), l.entries.end());
        return l;
    }
    // Runs `body` as the player on the obstacle and checks the file afterwards:
    // written with `expected`, or left exactly as it was.
    void check(const std::function<bool()>& body,
               const std::function<std::vector<uint8_t>()>& expected) {
        writeTable("oval.scr", fresh);
        const std::vector<uint8_t> written = expected();
        fillFreshScoreTable();  // some table last read, as the menu leaves it
        GetParam().set();
        const Look before = look();
        const int status = inChildObeyingFileModes([&] {
            GetParam().inPlayer();
            return body() ? 0 : 1;
        });
        const Look after = look();
        chmod(".", 0755);
        EXPECT_EQ(status, 0) << "the row is in memory";
        EXPECT_EQ(after.bytes, GetParam().written ? written : before.bytes);
        EXPECT_EQ(after.mode, before.mode) << std::oct << after.mode;
        EXPECT_EQ(after.uid, before.uid);
        EXPECT_EQ(after.gid, before.gid) << "the file's group";
        EXPECT_EQ(after.link, before.link);
        EXPECT_EQ(after.entries, before.entries) << "no file added or taken away";
    }
};

TEST_P(ScoreFileObstacles, APlacing) {
    laps(1000, 0, 0);
    headless.typeText("X\r");
    check(
        [] {
            recordBestLap();
            return scoreTable.rows[0].time == 1000 && scoreTable.rows[0].name.view() == "X";
        },
        [] {
            // The file's own table, with the row above all others.
            readScoreFile("oval.scr");
            for (int k = 19; k > 0; --k) scoreTable.rows[k] = scoreTable.rows[k - 1];
            scoreTable.rows[0].name.assign("X");
            scoreTable.rows[0].time = 1000;
            scoreTable.rows[0].topSpeed = raceState.topSpeed;
            uint8_t bytes[kScoreFileSize];
            encodeScoreTable(scoreTable, bytes);
            return std::vector<uint8_t>(bytes, bytes + sizeof bytes);
        });
}

TEST_P(ScoreFileObstacles, TheCommandLineReset) {
    check(
        [] {
            clearScoreFile(1);
            return scoreTable.rows[19].time == 30000;
        },
        [] {
            std::memset(&scoreTable, 0, sizeof scoreTable);
            fillFreshScoreTable();
            uint8_t bytes[kScoreFileSize];
            encodeScoreTable(scoreTable, bytes);
            return std::vector<uint8_t>(bytes, bytes + sizeof bytes);
        });
}

// Someone else's file: as root, one given to another user; as an ordinary
// user, who can give files to nobody, a link to one of root's.
void someoneElses() {
    constexpr uid_t kSomeoneElse = 65533;
    if (geteuid() == 0) {
        ASSERT_EQ(chown("oval.scr", kSomeoneElse, kSomeoneElse), 0);
        return;
    }
    struct stat st {};
    ASSERT_EQ(stat("/etc/passwd", &st), 0);
    ASSERT_NE(st.st_uid, geteuid());
    ASSERT_NE(access("/etc/passwd", W_OK), 0);
    std::filesystem::remove("oval.scr");
    std::filesystem::create_symlink("/etc/passwd", "oval.scr");
}

// A file the player may write, in a folder where anyone may add files but only
// their owners rename them (such as /tmp): as root, the folder and the file given
// to another user; an ordinary user, who can give files to nobody, has a sticky
// folder of their own.
void someoneElsesStickyFolder() {
    constexpr uid_t kSomeoneElse = 65533;
    ASSERT_EQ(chmod("oval.scr", 0666), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown("oval.scr", kSomeoneElse, kSomeoneElse), 0);
        ASSERT_EQ(chown(".", kSomeoneElse, kSomeoneElse), 0);
    }
    ASSERT_EQ(chmod(".", 01777), 0);
}

// A file shared with the other players of a group: writable by the group, and
// of a group other than the one the player's new files get. Root may give it any
// group; an ordinary user one of theirs, where they have another.
void sharedThroughAGroup() {
    gid_t group = getegid() + 1;
    if (geteuid() != 0) {
        std::vector<gid_t> groups(size_t(std::max(0, getgroups(0, nullptr))));
        groups.resize(size_t(std::max(0, getgroups(int(groups.size()), groups.data()))));
        group = getegid();
        for (gid_t g : groups)
            if (g != getegid()) group = g;
    }
    ASSERT_EQ(chown("oval.scr", uid_t(-1), group), 0);
    ASSERT_EQ(chmod("oval.scr", 0664), 0);
}

// A disk with no room left: no write gets a byte onto it.
void aFullDisk() {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_FSIZE, &none);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ScoreFileObstacles,
    ::testing::Values(Obstacle{"ReadOnlyFile", [] { chmod("oval.scr", 0444); }, false},
                      Obstacle{"SomeoneElsesFile", someoneElses, false},
                      Obstacle{"ReadOnlyFolder", [] { chmod(".", 0555); }, true},
                      Obstacle{"SomeoneElsesStickyFolder", someoneElsesStickyFolder, true},
                      Obstacle{"PrivateFile", [] { chmod("oval.scr", 0600); }, true},
                      Obstacle{"LinkToTheFileElsewhere",
                               [] {
                                   std::filesystem::create_directory("elsewhere");
                                   std::filesystem::rename("oval.scr", "elsewhere/oval.scr");
                                   std::filesystem::create_symlink("elsewhere/oval.scr",
                                                                   "oval.scr");
                               },
                               true},
                      Obstacle{"SharedThroughAGroup", sharedThroughAGroup, true},
                      Obstacle{"FullDisk", [] {}, false, aFullDisk}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
