// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>

#include "game_files.h"
#include "real_game.h"
#include "replay_fixture.h"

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

// What a desktop reads off a running window, as `xprop` shows it: its class,
// which ties it to the desktop entry, and its icon.
struct Identity {
    std::string wmClass;
    std::vector<uint64_t> icon;  // width, height, then 0xAARRGGBB row by row
};
Identity identity(RealGame& g, Window w) {
    const std::string id = std::to_string(w);
    Identity out;
    out.wmClass = g.run("xprop -id " + id + " WM_CLASS");
    std::istringstream icon(
        g.run("xprop -id " + id + " -notype -f _NET_WM_ICON 32c '=$0+' _NET_WM_ICON"));
    std::string word;
    std::getline(icon, word, '=');
    while (std::getline(icon, word, ','))
        if (word.find_first_of("0123456789") != std::string::npos)
            out.icon.push_back(std::stoull(word));
    return out;
}

// The installed icon of that size, as the window property holds it.
std::vector<uint64_t> installedIcon(int size) {
    const std::string s = std::to_string(size);
    int w = 0, h = 0;
    const std::vector<uint32_t> rgb = readPng(
        fs::path(ZUZU_BINARY_DIR) / "dist/icons" / (s + "x" + s) / (ZUZU_APP_ID ".png"), w, h);
    std::vector<uint64_t> out{uint64_t(w), uint64_t(h)};
    for (uint32_t c : rgb) out.push_back(0xFF000000u | c);
    return out;
}

std::string entryLine(const fs::path& entry, const std::string& key) {
    std::ifstream in(entry);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

TEST(RealWindow, TheGameAndTheViewerCarryTheEntrysClassAndTheInstalledIcon) {
    const std::string entryClass =
        entryLine(fs::path(ZUZU_BINARY_DIR) / "dist" / (ZUZU_APP_ID ".desktop"), "StartupWMClass");
    ASSERT_EQ(entryClass, ZUZU_APP_ID);
    const std::vector<uint64_t> icon = installedIcon(64);
    ASSERT_EQ(icon.size(), 2u + 64 * 64);
    struct Case {
        const char* name;
        bool viewer;
    };
    for (const Case c : {Case{"the game", false}, Case{"the replay viewer", true}}) {
        RealGame g;
        ASSERT_TRUE(g.ready());
        if (c.viewer) {
            copyShippedFiles(g.dir);
            putFile(g.dir / "standing.rpl",
                    standingReplay(fileBytes(g.dir / "oval.trk"), 320, 380, 20000));
            g.binary = ZUZU_BINARY_DIR "/tools/zuzu-replay";
            g.start({"play", (g.dir / "standing.rpl").string()});
        } else {
            g.start();
        }
        const Window w = g.waitForWindow();
        ASSERT_NE(w, 0u) << c.name << "\n" << g.output("stderr.txt");
        const Identity seen = identity(g, w);
        EXPECT_EQ(seen.wmClass, "WM_CLASS(STRING) = \"" + entryClass + "\", \"" + entryClass + "\"")
            << c.name;
        EXPECT_TRUE(seen.icon == icon) << c.name << ": an icon of " << seen.icon.size()
                                       << " numbers, not the installed 64 x 64 picture";
        g.keys("Escape");
        EXPECT_EQ(g.waitForExit(), 0) << c.name;
    }
    // A class the player set in the environment stays theirs.
    RealGame g;
    ASSERT_TRUE(g.ready());
    g.start({}, {"SDL_VIDEO_X11_WMCLASS=mine"});
    const Window w = g.waitForWindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(identity(g, w).wmClass, "WM_CLASS(STRING) = \"mine\", \"mine\"");
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0);
}

// Installed where PATH does not look, the game still starts from its desktop
// entry: a launcher that finds nothing would say nothing either.
TEST(RealWindow, TheInstalledDesktopEntryStartsTheGameFromAPrefixOffThePath) {
    TempTree t;
    const fs::path prefix = t.root / "games";
    const std::string install = "'" CMAKE_COMMAND "' --install '" ZUZU_BINARY_DIR "' --prefix '" +
                                prefix.string() + "' >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    const fs::path entry = prefix / "share/applications" / (ZUZU_APP_ID ".desktop");
    EXPECT_EQ(entryLine(entry, "Exec"), (prefix / "bin/zuzu").string());
    EXPECT_EQ(entryLine(entry, "StartupWMClass"), ZUZU_APP_ID);
    RealGame g;
    ASSERT_TRUE(g.ready());
    g.binary = "/usr/bin/dex";
    g.start({"--wait", entry.string()},
            {"PATH=/usr/bin:/bin", "HOME=" + (t.root / "home").string()});
    ASSERT_NE(g.waitForWindow(), 0u) << g.output("stderr.txt");
    ASSERT_TRUE(g.waitForMenu());
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0) << g.output("stderr.txt");
    EXPECT_EQ(g.output(), kFarewell);
    EXPECT_TRUE(fs::exists(t.root / "home/.local/share/zuzu/oval.trk"))
        << "played in its data folder";
}

}  // namespace
