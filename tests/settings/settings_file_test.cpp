// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

TEST(SettingsFilePath, FollowsTheXdgRules) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string path;
    } cases[] = {
        {"/cfg", "/home/p", "/cfg/zuzu/zuzu.conf"},
        {nullptr, "/home/p", "/home/p/.config/zuzu/zuzu.conf"},
        {"", "/home/p", "/home/p/.config/zuzu/zuzu.conf"},
        {"relative/cfg", "/home/p", "/home/p/.config/zuzu/zuzu.conf"},
        {"/cfg", nullptr, "/cfg/zuzu/zuzu.conf"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
        {"relative", "also/relative", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settingsFilePath(c.xdg, c.home), c.path)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
}

class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zuzu-settings-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::string text(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
    std::vector<std::string> messages;
};

TEST_F(SettingsFileTest, AMissingFileIsWrittenWithTheDefaultsInPrivateFolders) {
    const fs::path file = dir / "a/b/zuzu/zuzu.conf";
    const Settings s = loadSettingsFile(file, nullptr, messages);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(text(file), defaultSettingsText());
    EXPECT_EQ(fs::status(dir / "a/b/zuzu").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(s.volume, Settings().volume);
}

TEST_F(SettingsFileTest, AnExistingFileIsReadAndNeverWritten) {
    const fs::path file = dir / "zuzu.conf";
    std::ofstream(file) << "volume = 35\nnonsense\n";
    const Settings s = loadSettingsFile(file, nullptr, messages);
    EXPECT_EQ(s.volume, 35);
    EXPECT_EQ(text(file), "volume = 35\nnonsense\n");
    EXPECT_EQ(messages, (std::vector<std::string>{"zuzu: " + file.string() +
                                                  ":2: not a `name = value` line: \"nonsense\" "
                                                  "(ignored)"}));
}

TEST_F(SettingsFileTest, WhatCannotBeWrittenOrReadIsOneLineAndTheDefaults) {
    std::ofstream(dir / "plain") << "x";
    mkfifo((dir / "pipe.conf").c_str(), 0600);
    fs::create_directories(dir / "folder.conf");
    struct Case {
        fs::path path;
        std::string says;
    } cases[] = {
        {dir / "plain/zuzu/zuzu.conf", "cannot write the settings file"},  // root too
        {dir / "pipe.conf", "not a file"},                                 // and no wait on it
        {dir / "folder.conf", "not a file"},
    };
    for (const Case& c : cases) {
        messages.clear();
        const Settings s = loadSettingsFile(c.path, nullptr, messages);
        ASSERT_EQ(messages.size(), 1u) << c.path;
        EXPECT_EQ(messages[0].rfind("zuzu: " + c.path.string() + ": ", 0), 0u) << messages[0];
        EXPECT_NE(messages[0].find(c.says), std::string::npos) << messages[0];
        EXPECT_EQ(s.volume, Settings().volume);
    }
    EXPECT_FALSE(fs::exists(dir / "plain/zuzu"));
}

}  // namespace
