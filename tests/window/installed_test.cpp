// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>

#include "game_files.h"
#include "real_game.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWhite = 0xFFFFFF;
const std::string kFarewell = "Thanks for playing ZUZU II v.2.0 ! Says Tirpana\n";

// The menu's score table: the names from x 280, the times from x 420, row k at
// y 100 + 10k.
int namePixels(RealGame& g) {
    return g.count(280, 100, 120, 200, kWhite);
}
bool waitForTimes(RealGame& g) {
    return g.waitForPixels(420, 100, 48, 200, kWhite, 200);
}

struct TempTree {
    TempTree() {
        char tmpl[] = "/tmp/zuzu-install-XXXXXX";
        root = mkdtemp(tmpl);
    }
    ~TempTree() { fs::remove_all(root); }
    fs::path root;
};

// A PNG's width and height, from its header.
std::pair<int, int> pngSize(const fs::path& p) {
    const std::vector<uint8_t> b = fileBytes(p);
    if (b.size() < 24) return {0, 0};
    auto be = [&](size_t i) { return b[i] << 24 | b[i + 1] << 16 | b[i + 2] << 8 | b[i + 3]; };
    return {be(16), be(20)};
}

TEST(RealWindow, AnInstalledTreeMovedAnywherePlaysInTheDataFolderAndKeepsItsRecords) {
    TempTree t;
    const std::string install = "DESTDIR='" + (t.root / "dest").string() +
                                "' '" CMAKE_COMMAND "' --install '" ZUZU_BINARY_DIR
                                "' --prefix /opt/zuzu >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    const fs::path moved = t.root / "moved";
    fs::rename(t.root / "dest/opt/zuzu", moved);
    for (int size : {64, 128, 256}) {
        const std::string s = std::to_string(size);
        EXPECT_EQ(
            pngSize(moved / "share/icons/hicolor" / (s + "x" + s) / "apps" / (ZUZU_APP_ID ".png")),
            std::make_pair(size, size));
    }

    const fs::path home = t.root / "home";  // fresh: not even there yet
    const fs::path data = home / ".local/share/zuzu";
    RealGame g;
    ASSERT_TRUE(g.ready()) << "Xvfb did not start";
    g.binary = (moved / "bin/zuzu").string();
    g.start({}, {"HOME=" + home.string()});
    ASSERT_NE(g.waitForWindow(), 0u) << g.output("stderr.txt");
    ASSERT_TRUE(g.waitForMenu());
    ASSERT_TRUE(waitForTimes(g));
    EXPECT_GT(namePixels(g), 500) << "the fresh table's names";
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0) << g.output("stderr.txt");
    EXPECT_EQ(g.output(), kFarewell);
    EXPECT_EQ(g.output("stderr.txt"), "");
    EXPECT_TRUE(fs::is_empty(g.dir)) << "the game wrote where it was started";

    const auto installed = snapshot(moved / "share/zuzu");
    int scoreFiles = 0;
    for (const auto& [name, bytes] : installed) scoreFiles += name.ends_with(".scr");
    EXPECT_EQ(scoreFiles, 12);
    EXPECT_EQ(installed.size(), 24u);
    EXPECT_TRUE(snapshot(data) == installed) << "the data folder is not the installed files";

    // The player's records, with every name gone, must be what the next start shows
    // and must stay as they are.
    std::vector<uint8_t> played = fileBytes(data / "oval.scr");
    ASSERT_EQ(played.size(), 440u);
    for (size_t k = 0; k < 20; ++k) played[22 * k] = 0;
    putFile(data / "oval.scr", played);

    RealGame again;
    ASSERT_TRUE(again.ready());
    again.binary = g.binary;
    again.start({}, {"HOME=" + home.string()});
    ASSERT_NE(again.waitForWindow(), 0u) << again.output("stderr.txt");
    ASSERT_TRUE(again.waitForMenu());
    ASSERT_TRUE(waitForTimes(again));
    EXPECT_EQ(namePixels(again), 0) << "the player's table was not the one shown";
    again.keys("Escape");
    EXPECT_EQ(again.waitForExit(), 0);
    EXPECT_EQ(fileBytes(data / "oval.scr"), played);
}

}  // namespace
