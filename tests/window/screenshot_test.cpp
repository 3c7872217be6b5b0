// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "game_files.h"
#include "real_game.h"

namespace {

namespace fs = std::filesystem;

// The PNGs in a folder, once there are `n` of them; empty if they never come.
std::vector<fs::path> waitForPngs(const fs::path& dir, size_t n, double seconds = 10) {
    std::vector<fs::path> found;
    const bool all = within(seconds, 50, [&] {
        found.clear();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".png") found.push_back(e.path());
        return found.size() >= n;
    });
    if (!all) return {};
    std::sort(found.begin(), found.end());
    return found;
}

struct Where {
    const char* name;
    bool pictures;      // a pictures folder named in the environment
    bool sharedMemory;  // the display has MIT-SHM, which the window's own image needs
};

class Screenshot : public ::testing::TestWithParam<Where> {};

// F12 leaves a PNG of exactly what the window shows and names it in one line on
// standard error; the game never hears the key: in the menu, at the sound
// question (where any other key goes back to the menu) and in a race. Without
// shared memory the window is drawn another way, and shows the same.
TEST_P(Screenshot, F12LeavesAPngEqualToTheScreen) {
    RealGame g("1600x1200", GetParam().sharedMemory
                                ? std::vector<std::string>{}
                                : std::vector<std::string>{"-extension", "MIT-SHM"});
    ASSERT_TRUE(g.ready());
    copyShippedFiles(g.dir);
    const fs::path home = g.dir.parent_path() / (g.dir.filename().string() + ".home");
    fs::create_directories(home / "Pictures");
    std::vector<std::string> env = {"HOME=" + home.string(),
                                    "XDG_CONFIG_HOME=" + (home / "config").string()};
    if (GetParam().pictures) env.push_back("XDG_PICTURES_DIR=" + (home / "Pictures").string());
    const fs::path shots = GetParam().pictures ? home / "Pictures/zuzu" : g.dir / "screenshots";
    g.start({}, env);
    ASSERT_NE(g.waitForWindow(), 0u) << g.output("stderr.txt");
    ASSERT_TRUE(g.waitForMenu());
    const std::vector<uint32_t> menu = g.grab(0, 0, 640, 480);
    g.keys("F12");
    std::vector<fs::path> pngs = waitForPngs(shots, 1);
    ASSERT_EQ(pngs.size(), 1u) << g.output("stderr.txt");
    EXPECT_EQ(pngs[0].filename().string().rfind("zuzu-20", 0), 0u) << pngs[0];
    int w = 0, h = 0;
    EXPECT_TRUE(readPng(pngs[0], w, h) == menu) << "the PNG is the menu as shown";
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_TRUE(within(5, 20, [&] {
        return g.output("stderr.txt") == "zuzu: screenshot saved as " + pngs[0].string() + "\n";
    })) << g.output("stderr.txt");
    EXPECT_TRUE(g.waitForPicture(0, 0, 640, 480, menu));
    g.keys("Return");
    ASSERT_TRUE(g.waitForSoundQuestion());
    g.keys("F12");
    ASSERT_EQ(waitForPngs(shots, 2).size(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(g.waitForSoundQuestion()) << "F12 sent the game back to the menu";
    g.keys("e");
    ASSERT_TRUE(g.waitForRace()) << "the answer was not the sound question's";
    const std::vector<fs::path> before = waitForPngs(shots, 2);
    g.keys("F12");
    pngs = waitForPngs(shots, 3);
    ASSERT_EQ(pngs.size(), 3u);
    EXPECT_EQ(std::distance(fs::directory_iterator(shots), fs::directory_iterator()), 3)
        << "nothing but the three pictures";
    fs::path last;
    for (const fs::path& p : pngs)
        if (std::find(before.begin(), before.end(), p) == before.end()) last = p;
    const std::vector<uint32_t> race = readPng(last, w, h);
    ASSERT_EQ(race.size(), 640u * 480u);
    // The dashboard's "Kierros", as the race drew it.
    int red = 0;
    for (int y = 465; y < 473; ++y)
        for (int x = 160; x < 216; ++x) red += race[size_t(y) * 640 + x] == 0xFF5555;
    EXPECT_GT(red, 20);
    EXPECT_TRUE(g.giveUpRace());
    g.keys("q");
    ASSERT_TRUE(g.waitForMenu());
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0);
    std::istringstream lines(g.output("stderr.txt"));
    std::vector<std::string> told;
    for (std::string line; std::getline(lines, line);) told.push_back(line);
    EXPECT_EQ(told.size(), 3u) << "one line a picture";
    for (const fs::path& p : pngs)
        EXPECT_NE(std::find(told.begin(), told.end(), "zuzu: screenshot saved as " + p.string()),
                  told.end())
            << p;
    fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(RealWindow, Screenshot,
                         ::testing::Values(Where{"InThePicturesFolder", true, true},
                                           Where{"InTheDataFolder", false, true},
                                           Where{"WithoutSharedMemory", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
