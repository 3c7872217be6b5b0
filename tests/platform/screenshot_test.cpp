// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screenshot.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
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
        for (const auto& [name, value] : saved) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        tzset();
        HeadlessGame::TearDown();
    }
    void keep(const char* name, const char* value) {
        const char* before = std::getenv(name);
        saved.emplace_back(name, before ? before : "");
        setenv(name, value, 1);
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

}  // namespace
