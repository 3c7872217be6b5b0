// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <random>

#include "game_files.h"
#include "real_game.h"

namespace {

constexpr uint32_t kLightRed = 0xFF5555;
const std::string kFarewell = "Thanks for playing ZUZU II v.2.0 ! Says Tirpana\n";

struct BadCase {
    std::string name;
    std::function<void(const std::filesystem::path&)> spoil;
    bool readOnly = false;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadFiles : public ::testing::TestWithParam<BadCase> {};

// The game draws what it has, races on it, and leaves with Esc; nothing changes.
TEST_P(BadFiles, TheGameRacesOnWhatItHasAndChangesNothing) {
    RealGame g;
    ASSERT_TRUE(g.ready());
    copyShippedFiles(g.dir);
    GetParam().spoil(g.dir);
    // A read-only directory whose files may still be written.
    chmod(g.dir.c_str(), GetParam().readOnly ? 0555 : 0755);
    const auto before = snapshot(g.dir);
    if (GetParam().readOnly) {
        // The obstacle holds for a program run as the game will be, root or not.
        const std::string probe = (g.dir / "probe").string();
        const int wrote = inChildObeyingFileModes([&] {
            execl("/bin/sh", "sh", "-c", "exec 2>/dev/null; : > \"$0\"", probe.c_str(), nullptr);
            return 124;
        });
        ASSERT_NE(wrote, 125) << "cannot give up root's overrides";
        ASSERT_TRUE(wrote > 0 && wrote < 124) << "the shell wrote into a read-only directory";
        ASSERT_FALSE(std::filesystem::exists(probe));
    }
    g.start({}, {}, false, GetParam().readOnly);
    ASSERT_NE(g.waitForWindow(), 0u) << g.output("stderr.txt");
    ASSERT_TRUE(g.waitForMenu());
    EXPECT_GT(g.count(280, 100, 360, 200, 0xFFFFFF) + g.count(420, 100, 60, 200, 0xFFFFFF), 0)
        << "the menu and its table";
    g.keys("Return");
    ASSERT_TRUE(g.waitForSoundQuestion());
    g.keys("e");
    EXPECT_TRUE(g.waitForRace()) << "the race's dashboard";
    EXPECT_TRUE(g.giveUpRace());
    g.keys("q");
    EXPECT_TRUE(g.waitForMenu());
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0) << g.output("stderr.txt");
    EXPECT_EQ(g.output(), kFarewell);
    EXPECT_TRUE(snapshot(g.dir) == before) << "a file changed";
}

std::vector<BadCase> badCases() {
    std::vector<BadCase> cases;
    const std::vector<uint8_t> track =
        fileBytes(std::filesystem::path(ZUZU_BINARY_DIR) / "game/oval.trk");
    for (size_t cut = 0; cut < track.size(); cut += 97)
        cases.push_back(
            {"TrackCutAt" + std::to_string(cut), [cut, track](const std::filesystem::path& d) {
                 putFile(d / "oval.trk", std::vector<uint8_t>(track.begin(), track.begin() + cut));
             }});
    cases.push_back({"TrackOfRandomBytes", [](const std::filesystem::path& d) {
                         std::mt19937 rnd(7);
                         std::vector<uint8_t> b(3000);
                         for (auto& x : b) x = static_cast<uint8_t>(rnd());
                         putFile(d / "oval.trk", b);
                     }});
    for (int16_t count : {int16_t(32767), int16_t(-32768)})
        cases.push_back(
            {"TrackCount" + (count < 0 ? "Minus" + std::to_string(-count) : std::to_string(count)),
             [count, track](const std::filesystem::path& d) {
                 std::vector<uint8_t> b = track;
                 b[0] = static_cast<uint8_t>(count);
                 b[1] = static_cast<uint8_t>(static_cast<uint16_t>(count) >> 8);
                 putFile(d / "oval.trk", b);
             }});
    const std::vector<uint8_t> scores =
        fileBytes(std::filesystem::path(ZUZU_BINARY_DIR) / "game/oval.scr");
    for (size_t size : {0, 10, 439, 441})
        cases.push_back({"ScoreFileOf" + std::to_string(size) + "Bytes",
                         [size, scores](const std::filesystem::path& d) {
                             std::vector<uint8_t> b = scores;
                             b.resize(size, 0x5A);
                             putFile(d / "oval.scr", b);
                         }});
    cases.push_back({"ScoreNamesOfLength255", [scores](const std::filesystem::path& d) {
                         std::vector<uint8_t> b = scores;
                         for (size_t k = 0; k < 20; ++k) b[22 * k] = 255;
                         putFile(d / "oval.scr", b);
                     }});
    cases.push_back({"ScoreFileIsADirectory", [](const std::filesystem::path& d) {
                         std::filesystem::remove(d / "oval.scr");
                         std::filesystem::create_directory(d / "oval.scr");
                     }});
    cases.push_back({"ReadOnlyWorkingDirectory", [](const std::filesystem::path&) {}, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RealWindow, BadFiles, ::testing::ValuesIn(badCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
