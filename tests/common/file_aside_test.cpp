// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/file_aside.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Every entry of the folder made as old as a kill a minute ago left it.
void age(const fs::path& dir) {
    const timespec times[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    for (const auto& e : fs::directory_iterator(dir))
        utimensat(AT_FDCWD, e.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
}

class FileAside : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zuzu-aside-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        fs::permissions(dir, fs::perms::owner_all);
        fs::remove_all(dir);
    }
    fs::path dir;
};

// A writer of one of the game's files, what stands there before, and what may
// stand there after a kill at any moment: the file as it was, or as written.
struct Writer {
    const char* name;
    const char* file;
    std::string before;  // empty: no file
    std::string after;
    std::function<void(const fs::path& file)> write;
};

const std::string kOld(440, 'O'), kNew(440, 'N');

const Writer kWriters[] = {
    {"ScoreFile", "oval.scr", kOld, kNew,
     [](const fs::path& f) { replaceFile(f.string(), kNew.data(), kNew.size()); }},
    {"FirstScoreFile", "oval.scr", "", kNew,
     [](const fs::path& f) { createOnce(f.string(), kNew.data(), kNew.size()); }},
    {"SettingsFile", "zuzu.conf", "", defaultSettingsText(),
     [](const fs::path& f) {
         std::vector<std::string> said;
         loadSettingsFile(f.string(), nullptr, said);
     }},
};

void PrintTo(const Writer& w, std::ostream* os) {
    *os << w.name;
}

WriteStep killAt;

class KilledWrite : public FileAside,
                    public ::testing::WithParamInterface<std::tuple<Writer, WriteStep>> {};

TEST_P(KilledWrite, LeavesTheOldFileOrTheNewOneAndNothingAfterTheNextStart) {
    const auto& [w, step] = GetParam();
    const fs::path file = dir / w.file;
    if (!w.before.empty()) put(file, w.before);
    killAt = step;
    const pid_t child = fork();
    if (child == 0) {
        setWriteStepHook([](WriteStep s) {
            if (s == killAt) raise(SIGKILL);
        });
        w.write(file);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the step was reached";
    const bool there = fs::exists(file);
    if (there)
        EXPECT_TRUE(contents(file) == w.before || contents(file) == w.after) << "a whole file";
    else
        EXPECT_TRUE(w.before.empty());

    // The next start: a leftover of a copy long gone is taken away.
    age(dir);
    removeLeftoverTemporaries(dir.string());
    EXPECT_EQ(entries(dir), there ? std::vector<std::string>{w.file} : std::vector<std::string>{});
    if (std::string(w.name) == "SettingsFile") {
        w.write(file);
        EXPECT_EQ(contents(file), w.after) << "an interrupted first start is written again";
    }
}

std::string killedWriteName(const ::testing::TestParamInfo<std::tuple<Writer, WriteStep>>& info) {
    static const char* const kSteps[] = {"Opened", "Written", "Synced", "Placed"};
    return std::string(std::get<0>(info.param).name) + "KilledWhen" +
           kSteps[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledWrite,
                         ::testing::Combine(::testing::ValuesIn(kWriters),
                                            ::testing::Values(WriteStep::Opened, WriteStep::Written,
                                                              WriteStep::Synced,
                                                              WriteStep::Placed)),
                         killedWriteName);

// What the cleanup at start takes away and what it leaves: only the game's own
// temporary files, and only those no copy is still writing.
TEST_F(FileAside, TheCleanupTakesOnlyTheGamesOwnForgottenFiles) {
    struct Entry {
        std::string name;
        bool removed;
    };
    const std::vector<Entry> cases = {
        {".zuzu-tmp-oval.scr.Ab12Cd", true},
        {".zuzu-tmp-zuzu.conf.x9Y8z7", true},
        {".zuzu-new.Qw3Er5", true},  // an earlier version's first start
        {".zuzu-123-0.part", true},  // an earlier version's screenshot
        {"oval.scr.Ab12Cd", false},  // cannot be told from the player's own file
        {"oval.scr", false},
        {"notes.txt", false},
        {".zuzu-new.toolong1", false},
        {".zuzu-x-0.part", false},
    };
    for (const Entry& e : cases) put(dir / e.name, "x");
    fs::create_directory(dir / ".zuzu-tmp-folder");
    fs::create_symlink("oval.scr", dir / ".zuzu-tmp-link");
    age(dir);
    // Still being written by a running copy: locked; just made: young.
    put(dir / ".zuzu-tmp-young.Ab12Cd", "x");
    const int held = open((dir / ".zuzu-tmp-oval.rpl.Zz99Zz").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    age(dir);
    const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    utimensat(AT_FDCWD, (dir / ".zuzu-tmp-young.Ab12Cd").c_str(), now, 0);

    removeLeftoverTemporaries(dir.string());
    close(held);
    std::vector<std::string> left = {".zuzu-tmp-folder", ".zuzu-tmp-link",
                                     ".zuzu-tmp-oval.rpl.Zz99Zz", ".zuzu-tmp-young.Ab12Cd"};
    for (const Entry& e : cases)
        if (!e.removed) left.push_back(e.name);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(entries(dir), left);
}

// A first write never replaces what appeared under its name meanwhile: another
// copy's file, or the player's.
TEST_F(FileAside, AFileCreatedOnceNeverReplacesOneThatIsThere) {
    put(dir / "oval.scr", "the player's own");
    EXPECT_TRUE(createOnce((dir / "oval.scr").string(), kNew.data(), kNew.size()));
    EXPECT_EQ(contents(dir / "oval.scr"), "the player's own");
    EXPECT_TRUE(createOnce((dir / "star.scr").string(), kNew.data(), kNew.size()));
    EXPECT_EQ(contents(dir / "star.scr"), kNew);
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"oval.scr", "star.scr"}));
}

}  // namespace
