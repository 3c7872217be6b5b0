// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/play_folder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "headless_game.h"
#include "permission_obstacle.h"
#include "platform/files.h"
#include "track/track.h"

namespace {

namespace fs = std::filesystem;

const fs::path kInstalled = fs::path(ZUZU_BINARY_DIR) / "game";

struct DataFolderCase {
    const char* xdg;
    const char* home;
    std::string folder;
};

TEST(PlayFolder, DataFolderComesFromAbsolutePathsOnly) {
    const std::vector<DataFolderCase> cases = {
        {"/d/data", "/home/p", "/d/data/zuzu"},
        {"/d/data/", "/home/p", "/d/data/zuzu"},
        {nullptr, "/home/p", "/home/p/.local/share/zuzu"},
        {"", "/home/p/", "/home/p/.local/share/zuzu"},
        {"data", "/home/p", "/home/p/.local/share/zuzu"},  // relative: ignored
        {"./data", nullptr, ""},
        {nullptr, "home/p", ""},
        {nullptr, nullptr, ""},
    };
    for (const DataFolderCase& c : cases)
        EXPECT_EQ(playerDataFolder(c.xdg, c.home), c.folder)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
}

TEST(PlayFolder, InstalledFilesLieBesideTheExecutable) {
    EXPECT_EQ(installedDataFolder("/opt/z/bin/zuzu", "../share/zuzu"), "/opt/z/share/zuzu");
    EXPECT_EQ(installedDataFolder("/usr/games/zuzu", "../share/games/zuzu"),
              "/usr/share/games/zuzu");
    EXPECT_EQ(installedDataFolder("", "../share/zuzu"), "");
}

class PlayFolderTest : public HeadlessGame {
  protected:
    // preparePlayFolder with its messages kept.
    PlayFolder prepare(const fs::path& working, const fs::path& data) {
        char* buf = nullptr;
        size_t size = 0;
        std::FILE* out = open_memstream(&buf, &size);
        PlayFolder f = preparePlayFolder(working, kInstalled, data, out);
        std::fclose(out);
        messages.assign(buf, size);
        std::free(buf);
        return f;
    }
    static std::string text(const fs::path& p) {
        const std::vector<uint8_t> b = readFile(p);
        return {b.begin(), b.end()};
    }
    std::string messages;
};

TEST_F(PlayFolderTest, AFolderWithAnyCourseIsPlayedInAsItIs) {
    struct Case {
        std::string name;
        bool regularFile;
        bool holds;
    };
    for (const Case& c : std::vector<Case>{{"guitar.trk", true, true},
                                           {"oval.trk", false, false},  // a folder of that name
                                           {"oval.scr", true, false},
                                           {"OVAL.TRK", true, false}}) {
        const fs::path w = dir / ("w-" + c.name);
        fs::create_directory(w);
        if (c.regularFile)
            writeFile(w / c.name, {1, 2, 3});
        else
            fs::create_directory(w / c.name);
        EXPECT_EQ(holdsCourses(w), c.holds) << c.name;
        const PlayFolder f = prepare(w, dir / ("data-" + c.name));
        EXPECT_EQ(f.place, c.holds ? PlayPlace::WorkingDirectory : PlayPlace::DataFolder) << c.name;
        EXPECT_EQ(fs::exists(dir / ("data-" + c.name)), !c.holds) << c.name;
    }
}

TEST_F(PlayFolderTest, AFreshDataFolderGetsEveryInstalledFileInPrivateFolders) {
    fs::create_directory(dir / "empty");
    const fs::path data = dir / "home/.local/share/zuzu";
    const PlayFolder f = prepare(dir / "empty", data);
    EXPECT_EQ(f.place, PlayPlace::DataFolder);
    EXPECT_EQ(f.path, data.string());
    EXPECT_EQ(messages, "");
    int files = 0;
    for (const auto& e : fs::directory_iterator(data)) {
        ++files;
        EXPECT_EQ(readFile(e.path()), readFile(kInstalled / e.path().filename())) << e.path();
    }
    EXPECT_EQ(files, 2 * kTrackCount);  // no temporary file left behind
    for (const fs::path& made : {dir / "home", dir / "home/.local", data}) {
        struct stat st {};
        ASSERT_EQ(stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
}

TEST_F(PlayFolderTest, ALaterStartMendsCoursesAndLeavesThePlayersFiles) {
    fs::create_directory(dir / "empty");
    const fs::path data = dir / "data";
    prepare(dir / "empty", data);

    const std::vector<uint8_t> played(440, 7);
    writeFile(data / "oval.scr", played);
    writeFile(data / "star.trk", {9, 9});  // edited: the installed one comes back
    fs::remove(data / "cool.trk");
    fs::remove(data / "cool.scr");
    writeFile(data / "notes.txt", {1});
    fs::remove(data / "water.scr");
    fs::create_symlink(dir / "elsewhere.scr", data / "water.scr");  // dangling

    EXPECT_EQ(prepare(dir / "empty", data).place, PlayPlace::DataFolder);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(readFile(data / "oval.scr"), played);
    EXPECT_EQ(readFile(data / "star.trk"), readFile(kInstalled / "star.trk"));
    EXPECT_EQ(readFile(data / "cool.trk"), readFile(kInstalled / "cool.trk"));
    EXPECT_EQ(readFile(data / "cool.scr"), readFile(kInstalled / "cool.scr"));
    EXPECT_EQ(readFile(data / "notes.txt"), std::vector<uint8_t>{1});
    EXPECT_TRUE(fs::is_symlink(data / "water.scr"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere.scr")) << "a score file was made through a link";
}

TEST_F(PlayFolderTest, ACourseThatCannotBeWrittenIsOneLineAndPlayGoesOn) {
    fs::create_directory(dir / "empty");
    const fs::path data = dir / "data";
    fs::create_directories(data / "oval.trk");  // a folder where the course goes
    writeFile(data / "oval.trk/keep", {1});
    EXPECT_EQ(prepare(dir / "empty", data).place, PlayPlace::DataFolder);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
    EXPECT_NE(messages.find((data / "oval.trk").string()), std::string::npos) << messages;
    EXPECT_EQ(readFile(data / "water.trk"), readFile(kInstalled / "water.trk"));
    EXPECT_EQ(readFile(data / "oval.scr"), readFile(kInstalled / "oval.scr"));
}

TEST_F(PlayFolderTest, WithoutADataFolderTheGamePlaysInMemory) {
    fs::create_directory(dir / "empty");
    writeFile(dir / "file", {1});
    const fs::path data = dir / "file/zuzu";  // below a file: not even root can make it
    EXPECT_EQ(prepare(dir / "empty", data).place, PlayPlace::Memory);
    EXPECT_EQ(messages,
              "zuzu: " + data.string() + ": Not a directory; records are kept in memory only\n");

    // The menu's table comes from memory, and the reset of track 3 is written there.
    fs::current_path(dir / "empty");
    int namePixels = 0;
    headless.onKeyWait = [&] {
        if (headless.graphics)
            for (int x = 280; x < 384; ++x)
                for (int y = 100; y < 108; ++y) namePixels += getPixel(x, y) == 15;
    };
    headless.keys = {'x', 27};
    EXPECT_EQ(play({"3"}), 0);
    EXPECT_GT(namePixels, 0) << "the fresh table was not shown";
    EXPECT_TRUE(fs::is_empty(dir / "empty"));
    EXPECT_FALSE(fs::exists(dir / "file/zuzu"));

    GameFile f;
    ASSERT_TRUE(f.openExisting("oval.trk"));
    std::vector<uint8_t> bytes(readFile(kInstalled / "oval.trk").size() + 1);
    bytes.resize(f.read(bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, readFile(kInstalled / "oval.trk"));
    const std::string written = "new";
    ASSERT_TRUE(replaceFile("oval.scr", written.data(), written.size()));
    ASSERT_TRUE(f.openExisting("oval.scr"));
    char back[8] = {};
    EXPECT_EQ(f.read(back, sizeof back), 3u);
    EXPECT_EQ(std::string(back), "new");
    EXPECT_TRUE(fs::is_empty(dir / "empty"));
}

// A child of the test whose disk takes no more bytes: every write fails as on a
// full disk, while folders can still be made and files read. Its result
// (0..124), or -1 when it died.
int inChildOnAFullDisk(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        _exit(setrlimit(RLIMIT_FSIZE, &none) == 0 ? body() : 125);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A data folder the game cannot use: it says so in one line, loses nothing that
// is there, and plays on with the records in memory, the player's own among them
// where they can still be read.
TEST_F(PlayFolderTest, AFolderThatCannotBeWrittenIsOneLineAndNothingIsLost) {
    fs::create_directory(dir / "empty");
    std::vector<uint8_t> records = readFile(kInstalled / "oval.scr");
    records[1] = 'P';  // the player's own table
    struct Case {
        const char* name;
        std::function<fs::path()> make;  // the data folder, as it stands
        bool fullDisk;
        std::string message;  // after "zuzu: " and the path
        PlayPlace place;
        bool playersTable;  // the menu shows the player's oval table
    };
    const Case cases[] = {
        {"read-only",
         [&] {
             const fs::path d = dir / "read-only";
             prepare(dir / "empty", d);
             writeFile(d / "oval.scr", records);
             fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec);
             return d;
         },
         false, ": Permission denied; records are kept in memory only\n", PlayPlace::Memory, true},
        {"a file",
         [&] {
             writeFile(dir / "a-file", {'n', 'o', 't', 'e'});
             return dir / "a-file";
         },
         false, ": Not a directory; records are kept in memory only\n", PlayPlace::Memory, false},
        {"a full disk, a fresh folder", [&] { return dir / "fresh"; }, true,
         ": File too large; records are kept in memory only\n", PlayPlace::Memory, false},
        {"a full disk, a course to mend",
         [&] {
             const fs::path d = dir / "full";
             prepare(dir / "empty", d);
             writeFile(d / "oval.scr", records);
             writeFile(d / "star.trk", {9, 9});
             return d;
         },
         true, ": File too large\n", PlayPlace::DataFolder, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path data = c.make();
        std::map<std::string, std::vector<uint8_t>> before;
        if (fs::is_directory(data))
            for (const std::string& name : namesIn(data)) before[name] = readFile(data / name);
        else if (fs::exists(data))
            before[""] = readFile(data);
        // What the child says comes back through a pipe: no disk is needed for it.
        int said[2];
        ASSERT_EQ(pipe(said), 0);
        const int result = (c.fullDisk ? inChildOnAFullDisk : inChildObeyingFileModes)([&] {
            const PlayFolder f = prepare(dir / "empty", data);
            (void)!write(said[1], messages.data(), messages.size());
            GameFile oval;
            std::vector<uint8_t> table(440);
            if (f.place == PlayPlace::DataFolder) fs::current_path(f.path);
            table.resize(oval.openExisting("oval.scr") ? oval.read(table.data(), 440) : 0);
            keepFilesOnDisk();
            const std::vector<uint8_t> shown =
                c.playersTable ? records : readFile(kInstalled / "oval.scr");
            return (f.place == c.place ? 0 : 1) | (table == shown ? 0 : 2);
        });
        fs::permissions(dir, fs::perms::owner_all);
        if (fs::is_directory(data)) fs::permissions(data, fs::perms::owner_all);
        ASSERT_NE(result, 125) << "cannot give up root's overrides";
        EXPECT_EQ(result & 1, 0) << "played elsewhere";
        EXPECT_EQ(result & 2, 0) << "the menu shows another oval table";
        // One line naming the folder, or the course that could not be written.
        close(said[1]);
        std::string line(4096, '\0');
        line.resize(std::max<ssize_t>(0, read(said[0], line.data(), line.size())));
        close(said[0]);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        EXPECT_TRUE(line.starts_with("zuzu: ")) << line;
        EXPECT_TRUE(line.ends_with(c.message)) << line;
        EXPECT_NE(line.find(data.string()), std::string::npos) << line;
        // Whatever was there is there still, byte for byte, with nothing beside it.
        std::map<std::string, std::vector<uint8_t>> after;
        if (fs::is_directory(data))
            for (const std::string& name : namesIn(data)) after[name] = readFile(data / name);
        else if (fs::exists(data))
            after[""] = readFile(data);
        EXPECT_TRUE(after == before) << after.size() << " files, " << before.size() << " before";
    }
}

}  // namespace

namespace {

// What a start killed while bringing in the courses left, in either place the
// game may play: gone at the next start once it is old, kept while it is young.
TEST_F(PlayFolderTest, TheNextStartRemovesWhatAKilledOneLeft) {
    fs::create_directories("courses");
    fs::copy_file(kInstalled / "oval.trk", "courses/oval.trk");
    fs::create_directories("data");
    const timespec old[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    for (const char* d : {"courses", "data"}) {
        for (const char* name : {".zuzu-tmp-banana.trk.Ab12Cd", ".zuzu-new.Xy34Zw"}) {
            writeFile(std::string(d) + "/" + name, {1, 2, 3});
            utimensat(AT_FDCWD, (std::string(d) + "/" + name).c_str(), old, 0);
        }
        writeFile(std::string(d) + "/.zuzu-tmp-oval.scr.Young1", {1});
    }
    prepare(fs::absolute("courses"), fs::absolute("data"));  // plays where the courses are
    prepare(fs::absolute("elsewhere"), fs::absolute("data"));
    for (const char* d : {"courses", "data"}) {
        EXPECT_FALSE(fs::exists(std::string(d) + "/.zuzu-tmp-banana.trk.Ab12Cd")) << d;
        EXPECT_FALSE(fs::exists(std::string(d) + "/.zuzu-new.Xy34Zw")) << d;
        EXPECT_TRUE(fs::exists(std::string(d) + "/.zuzu-tmp-oval.scr.Young1")) << d;
    }
}

}  // namespace
