// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "permission_obstacle.h"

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

// The reason of the call that failed: a folder that may not be written is
// "Permission denied", not a later "No such file or directory".
TEST_F(SettingsFileTest, AFolderThatCannotBeMadeIsToldWithItsTrueReason) {
    std::ofstream(dir / "plain") << "x";
    fs::create_directories(dir / "locked");
    chmod((dir / "locked").c_str(), 0555);
    struct Case {
        fs::path path;
        std::string reason;
    } cases[] = {
        {dir / "locked/zuzu/zuzu.conf", "Permission denied"},
        {dir / "locked/a/b/zuzu/zuzu.conf", "Permission denied"},
        {dir / "plain/zuzu/zuzu.conf", "Not a directory"},
    };
    for (const Case& c : cases) {
        const int result = inChildObeyingFileModes([&] {
            std::vector<std::string> said;
            loadSettingsFile(c.path, nullptr, said);
            const std::string want =
                "zuzu: " + c.path.string() + ": cannot write the settings file: " + c.reason;
            if (said.size() == 1 && said[0] == want) return 0;
            for (const std::string& m : said) std::fprintf(stderr, "said: %s\n", m.c_str());
            return 1;
        });
        ASSERT_NE(result, 125) << "cannot give up root's overrides";
        EXPECT_EQ(result, 0) << c.path;
    }
    chmod((dir / "locked").c_str(), 0755);
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
}

}  // namespace

namespace {

// What an interrupted first start leaves, and files whose lines are no settings
// file's: every good line counts, and every message is short.
struct ContentCase {
    const char* name;
    std::string text;
    int volume;
    size_t messages;
    bool rewritten;  // the whole default file in its place
};

void PrintTo(const ContentCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsFileContent : public SettingsFileTest,
                            public ::testing::WithParamInterface<ContentCase> {};

TEST_P(SettingsFileContent, IsReadToTheEnd) {
    const ContentCase& c = GetParam();
    const fs::path file = dir / "zuzu.conf";
    std::ofstream(file, std::ios::binary) << c.text;
    const Settings s = loadSettingsFile(file, nullptr, messages);
    EXPECT_EQ(s.volume, c.volume);
    EXPECT_EQ(messages.size(), c.messages);
    for (const std::string& m : messages) EXPECT_LT(m.size(), 400u) << m.substr(0, 400);
    EXPECT_EQ(text(file), c.rewritten ? defaultSettingsText() : c.text);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) entries += 1 + 0 * e.is_regular_file();
    EXPECT_EQ(entries, 1) << "nothing left beside it";
}

const std::string kDefaultText = defaultSettingsText();

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsFileContent,
    ::testing::Values(
        ContentCase{"Empty", "", 60, 0, true},
        ContentCase{"CutInALine", kDefaultText.substr(0, kDefaultText.size() / 2), 60, 0, true},
        ContentCase{"CutAfterALine",
                    kDefaultText.substr(0, kDefaultText.rfind('\n', kDefaultText.size() - 2) + 1),
                    60, 0, true},
        ContentCase{"EditedByThePlayer", kDefaultText.substr(0, 40) + "\nvolume = 35\n", 35, 0,
                    false},
        ContentCase{"ACommentOfTenMegabytes", "# " + std::string(10 << 20, 'x') + "\nvolume = 35\n",
                    35, 0, false},
        ContentCase{"AValueOfTenMegabytes",
                    "volume = " + std::string(10 << 20, '7') + "\nvolume = 35\n", 35, 1, false},
        ContentCase{"JunkWithoutLineEnds", std::string(1 << 20, '\x01'), 60, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
