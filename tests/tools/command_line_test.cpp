// SPDX-License-Identifier: GPL-3.0-or-later
// --help and --version, as a newcomer types them: answered on standard output
// before anything else runs, whatever else the program would have done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Folder {
    Folder() {
        char tmpl[] = "/tmp/zuzu-args-XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "home");
        fs::create_directories(root / "work");
    }
    ~Folder() { fs::remove_all(root); }
    fs::path root;
};

struct Outcome {
    int status = -1;  // the exit code, or -1 when it had to be stopped
    std::string out, err;
};

// Runs the program in an empty folder with an empty home, no display and no
// terminal; `stdoutTo` replaces the captured standard output.
Outcome run(const std::string& program, const std::vector<std::string>& args, const Folder& f,
            const char* stdoutTo = nullptr) {
    const fs::path outFile = f.root / "out.txt", errFile = f.root / "err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir((f.root / "work").c_str()) != 0) _exit(127);
        setenv("HOME", (f.root / "home").c_str(), 1);
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY",
                              "SDL_VIDEODRIVER", "ZUZU_REPLAYS"})
            unsetenv(v);
        const int in = open("/dev/null", O_RDONLY);
        const int out =
            open(stdoutTo ? stdoutTo : outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setsid();  // no controlling terminal to wait on
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    Outcome o;
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            o.err = "still running after 20 s\n";
            return o;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = slurp(outFile);
    o.err = slurp(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return o;
}

const std::string kBin = ZUZU_BINARY_DIR;
const std::string kGame = kBin + "/zuzu", kTrack = kBin + "/tools/zuzu-track",
                  kReplay = kBin + "/tools/zuzu-replay";

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputAndTouchNothing) {
    struct Case {
        std::string program, arg;
        std::string firstLine;
    };
    const Case cases[] = {
        {kGame, "--help", "usage: zuzu [N]"},
        {kGame, "-h", "usage: zuzu [N]"},
        {kGame, "--version", "zuzu (ZUZU II) 2.0"},
        {kTrack, "--help", "usage: zuzu-track compile SRC.txt OUT.trk"},
        {kTrack, "-h", "usage: zuzu-track compile SRC.txt OUT.trk"},
        {kTrack, "--version", "zuzu-track (ZUZU II) 2.0"},
        {kReplay, "--help",
         "usage: zuzu-replay check FILE          run it again headless; 0 "
         "when it comes out the same"},
        {kReplay, "-h",
         "usage: zuzu-replay check FILE          run it again headless; 0 when "
         "it comes out the same"},
        {kReplay, "--version", "zuzu-replay (ZUZU II) 2.0"},
    };
    for (const Case& c : cases) {
        const std::string name = fs::path(c.program).filename().string() + " " + c.arg;
        Folder f;
        const Outcome o = run(c.program, {c.arg}, f);
        EXPECT_EQ(o.status, 0) << name << "\n" << o.err;
        EXPECT_EQ(o.out.substr(0, o.out.find('\n')), c.firstLine) << name;
        EXPECT_TRUE(o.out.ends_with("\n")) << name;
        EXPECT_EQ(o.err, "") << name;
        EXPECT_TRUE(fs::is_empty(f.root / "home")) << name << ": wrote into the home";
        EXPECT_TRUE(fs::is_empty(f.root / "work")) << name << ": wrote where it was started";
        if (c.arg == "--version") {
            EXPECT_NE(o.out.find("GPL-3.0-or-later"), std::string::npos) << name;
        }
    }
}

TEST(CommandLine, AnAnswerThatCannotBeWrittenIsAFailure) {
    Folder f;
    for (const std::string& program : {kGame, kTrack, kReplay}) {
        const Outcome o = run(program, {"--version"}, f, "/dev/full");
        const std::string name = fs::path(program).filename().string();
        EXPECT_EQ(o.status, 1) << name;
        EXPECT_EQ(o.err, name + ": standard output: No space left on device\n");
    }
}

// Only the first argument asks; anything else is what it always was.
TEST(CommandLine, EveryOtherArgumentKeepsItsOldMeaning) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string out, errStart;
    };
    const std::string trackUsage = "usage: zuzu-track compile SRC.txt OUT.trk\n";
    const Case cases[] = {
        {kTrack, {}, 2, "", trackUsage},
        {kTrack, {"--helpx"}, 2, "", trackUsage},
        {kTrack, {"dump", "--help"}, 1, "", "--help: cannot read the file"},
        {kReplay, {"--Help", "x"}, 2, "", "usage: zuzu-replay check FILE"},
        {kReplay, {"info", "--version"}, 2, "", "zuzu-replay: "},
        // No display here: the game says so after the argument's own lines.
        {kGame,
         {"--helpx"},
         1,
         "Virheellinen parametri !\nIske jotain nappia\n",
         "zuzu: cannot open a display"},
        {kGame,
         {"3", "--help"},
         1,
         "Tyhjent\u00e4\u00e4 star.scr\nIske jotain nappia\n",
         "zuzu: cannot open a display"},
    };
    for (const Case& c : cases) {
        std::string name = fs::path(c.program).filename().string();
        for (const std::string& a : c.args) name += " " + a;
        Folder f;
        const Outcome o = run(c.program, c.args, f);
        EXPECT_EQ(o.status, c.status) << name << "\n" << o.err;
        EXPECT_EQ(o.out, c.out) << name;
        EXPECT_TRUE(o.err.starts_with(c.errStart)) << name << "\n" << o.err;
    }
}

}  // namespace
