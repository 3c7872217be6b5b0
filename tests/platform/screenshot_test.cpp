// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screenshot.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "headless_game.h"
#include "pc/screen.h"
#include "platform/present.h"

namespace {

namespace fs = std::filesystem;

// The pictures folder is the test's own, never the one of whoever runs it.
class Screenshot : public HeadlessGame {
  protected:
    void SetUp() override {
        HeadlessGame::SetUp();
        pictures = fs::absolute("Pictures");
        fs::create_directories(pictures);
        keep("XDG_PICTURES_DIR", pictures.c_str());
        keep("TZ", "UTC");
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) picture[y * 640 + x] = uint8_t((x / 7 + y / 5) % 16);
    }
    void TearDown() override {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second.empty())
                unsetenv(it->first.c_str());
            else
                setenv(it->first.c_str(), it->second.c_str(), 1);
        }
        tzset();
        HeadlessGame::TearDown();
    }
    // Sets (or, with nullptr, unsets) a variable until the test ends.
    void keep(const char* name, const char* value) {
        const char* before = std::getenv(name);
        saved.emplace_back(name, before ? before : "");
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
        tzset();
    }
    std::vector<std::string> namesIn(const fs::path& dir) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The PNG as palette indices, or empty if it does not read as the picture's size.
    std::vector<uint8_t> indicesOf(const fs::path& file, const uint32_t* colours = kPalette) const {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) || image.width != 640 ||
            image.height != 480)
            return {};
        std::vector<uint8_t> out;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            const uint32_t c = uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
            out.push_back(uint8_t(std::find(colours, colours + 16, c) - colours));
        }
        return out;
    }

    fs::path pictures;
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<uint8_t> picture = std::vector<uint8_t>(640 * 480);
    const std::time_t when = 1797987723;  // 2026-12-23 01:02:03 UTC
};

// A name already there is left as it was, whoever made it; shots in the same
// second take the next free names; and only finished pictures are ever there
// under a name, with nothing else beside them.
TEST_F(Screenshot, TakesTheNextFreeNameAndLeavesNothingElse) {
    const fs::path folder = pictures / "zuzu";
    fs::create_directories(folder);
    writeFile("Pictures/zuzu/zuzu-2026-12-23-010203.png", {'t', 'a', 'k', 'e', 'n'});
    EXPECT_EQ(saveScreenshot(picture.data(), when),
              (folder / "zuzu-2026-12-23-010203-2.png").string());
    EXPECT_EQ(saveScreenshot(picture.data(), when),
              (folder / "zuzu-2026-12-23-010203-3.png").string());
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"zuzu-2026-12-23-010203-2.png",
                                                         "zuzu-2026-12-23-010203-3.png",
                                                         "zuzu-2026-12-23-010203.png"}));
    EXPECT_EQ(readFile("Pictures/zuzu/zuzu-2026-12-23-010203.png"),
              (std::vector<uint8_t>{'t', 'a', 'k', 'e', 'n'}));
    EXPECT_EQ(indicesOf(folder / "zuzu-2026-12-23-010203-2.png"), picture);
    EXPECT_EQ(indicesOf(folder / "zuzu-2026-12-23-010203-3.png"), picture);
}

// A second with every name taken gets no picture, and leaves nothing behind.
TEST_F(Screenshot, EveryNameOfTheSecondTakenLeavesNothingBehind) {
    const fs::path folder = pictures / "zuzu";
    fs::create_directories(folder);
    std::vector<std::string> names;
    for (int n = 1; n < 100; ++n) {
        names.push_back("zuzu-2026-12-23-010203" + (n == 1 ? "" : "-" + std::to_string(n)) +
                        ".png");
        writeFile("Pictures/zuzu/" + names.back(), {'x'});
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(saveScreenshot(picture.data(), when), "");
    EXPECT_EQ(namesIn(folder), names);
}

// With no folder to write in, nothing is written and nothing is claimed.
TEST_F(Screenshot, AFolderThatCannotBeMadeGetsNothing) {
    writeFile("Pictures/zuzu", {'x'});
    EXPECT_EQ(saveScreenshot(picture.data(), when), "");
    EXPECT_EQ(namesIn(pictures), std::vector<std::string>{"zuzu"});
}

// A screenshot is in the colours the picture is shown in.
TEST_F(Screenshot, IsInTheShownPalette) {
    for (int n = 0; n < static_cast<int>(Palette::Count); ++n) {
        const Palette p = static_cast<Palette>(n);
        setShownPalette(p);
        const std::string path = saveScreenshot(picture.data(), when);
        setShownPalette(Palette::Original);
        ASSERT_NE(path, "");
        EXPECT_EQ(indicesOf(path, paletteColours(p)), picture) << kPaletteNames[n];
    }
}

// Desktops write the pictures folder into user-dirs.dirs as "$HOME/...", in the
// config folder; the environment's own XDG_PICTURES_DIR comes before the file.
TEST_F(Screenshot, ThePicturesFolderOfUserDirsDirs) {
    const fs::path home = fs::absolute("home");
    fs::create_directories(home / "Bilder");
    fs::create_directories(home / ".config");
    fs::create_directories("config");
    fs::create_directories("Elsewhere");
    const std::string header =
        "# This file is written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
    struct Case {
        const char* name;
        const char* env;         // XDG_PICTURES_DIR, nullptr: unset
        const char* configHome;  // XDG_CONFIG_HOME, nullptr: unset
        fs::path file;           // where user-dirs.dirs is written
        std::string line;
        fs::path folder;  // where the picture goes
    };
    const Case cases[] = {
        {"$HOME in the config home", nullptr, nullptr, home / ".config/user-dirs.dirs",
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"", home / "Bilder/zuzu"},
        {"in XDG_CONFIG_HOME", nullptr, "config", fs::absolute("config/user-dirs.dirs"),
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"", home / "Bilder/zuzu"},
        {"an absolute path", nullptr, nullptr, home / ".config/user-dirs.dirs",
         "XDG_PICTURES_DIR=\"" + fs::absolute("Elsewhere").string() + "\"",
         fs::absolute("Elsewhere/zuzu")},
        {"the environment first", "/ABS", nullptr, home / ".config/user-dirs.dirs",
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"", fs::absolute("Elsewhere/zuzu")},
        {"a relative variable is none", "Elsewhere", nullptr, home / ".config/user-dirs.dirs",
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"", home / "Bilder/zuzu"},
        {"a folder that is not there", nullptr, nullptr, home / ".config/user-dirs.dirs",
         "XDG_PICTURES_DIR=\"$HOME/Kuvat\"", fs::path("screenshots")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(home / ".config/user-dirs.dirs");
        fs::remove("config/user-dirs.dirs");
        std::ofstream(c.file) << header << c.line << "\n"
                              << "XDG_MUSIC_DIR=\"$HOME/Music\"\n";
        keep("HOME", home.c_str());
        const std::string env = c.env && std::string(c.env) == "/ABS"
                                    ? fs::absolute("Elsewhere").string()
                                    : std::string(c.env ? c.env : "");
        keep("XDG_PICTURES_DIR", c.env ? env.c_str() : nullptr);
        keep("XDG_CONFIG_HOME", c.configHome ? fs::absolute(c.configHome).c_str() : nullptr);
        const std::string path = saveScreenshot(picture.data(), when);
        EXPECT_EQ(path, (c.folder / "zuzu-2026-12-23-010203.png").string());
        EXPECT_EQ(indicesOf(path), picture);
        fs::remove(path);
    }
}

// The name is the player's own clock, not the UTC the system keeps.
TEST_F(Screenshot, IsNamedInTheLocalTimeOfTheTimeZone) {
    struct Case {
        const char* tz;
        const char* name;
    } cases[] = {
        {"UTC", "zuzu-2026-12-23-010203.png"},
        {"EET-2", "zuzu-2026-12-23-030203.png"},
        {"IST-5:30", "zuzu-2026-12-23-063203.png"},
        {"EST5", "zuzu-2026-12-22-200203.png"},  // the evening before
    };
    for (const Case& c : cases) {
        keep("TZ", c.tz);
        EXPECT_EQ(saveScreenshot(picture.data(), when), (pictures / "zuzu" / c.name).string())
            << c.tz;
    }
}

}  // namespace
