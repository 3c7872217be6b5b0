// SPDX-License-Identifier: GPL-3.0-or-later
// zuzu-replay given what is no replay: a folder, a FIFO, a device, a file larger
// than any race makes. Every command says so in one line and fails; none aborts,
// none waits, none reads a byte of it, and none leaves a GIF behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status;
    std::string out, err;
};

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tool with the arguments, in `dir`, its address space bounded by
// `memoryLimit` bytes when that is not 0, killed after 20 s.
ToolRun runTool(const fs::path& dir, const std::vector<std::string>& args, rlim_t memoryLimit) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (memoryLimit) {
            const rlimit limit{memoryLimit, memoryLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        alarm(20);
        std::vector<const char*> argv{ZUZU_BINARY_DIR "/tools/zuzu-replay"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execv(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return {status, readAll(dir / "out.txt"), readAll(dir / "err.txt")};
}

struct BadInput {
    const char* name;
    std::string path;  // in the test's folder
    std::string says;
};

void PrintTo(const BadInput& b, std::ostream* os) {
    *os << b.name;
}

class ReplayToolInput : public ::testing::TestWithParam<BadInput> {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zuzu-replay-tool-XXXXXX";
        dir = mkdtemp(tmpl);
        fs::create_directory(dir / "folder.rpl");
        mkfifo((dir / "pipe.rpl").c_str(), 0600);
        // Three gigabytes that take no room: no race makes a file a tenth as long.
        const int fd = open((dir / "huge.rpl").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(ftruncate(fd, off_t(3) << 30), 0);
        close(fd);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// An address space far smaller than the file, as `ulimit -v` gives. The
// sanitizers' shadow memory needs more than any such limit, so there the same
// runs go unbounded.
#if defined(__SANITIZE_ADDRESS__)
constexpr rlim_t kSmallAddressSpace = 0;
#else
constexpr rlim_t kSmallAddressSpace = rlim_t(512) << 20;
#endif

TEST_P(ReplayToolInput, EveryCommandRefusesItInOneLine) {
    const BadInput& b = GetParam();
    for (const rlim_t limit : {rlim_t(0), kSmallAddressSpace}) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"info", b.path},
                                                     {"check", b.path},
                                                     {"play", b.path},
                                                     {"gif", b.path, "race.gif"}}) {
            SCOPED_TRACE(args[0] + (limit ? " under a memory limit" : ""));
            const ToolRun r = runTool(dir, args, limit);
            ASSERT_TRUE(WIFEXITED(r.status))
                << "ended by signal " << WTERMSIG(r.status) << ": " << r.err;
            EXPECT_NE(WEXITSTATUS(r.status), 0);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "zuzu-replay: " + b.path + ": " + b.says + "\n");
            EXPECT_FALSE(fs::exists(dir / "race.gif"));
        }
    }
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_FALSE(e.path().filename().string().starts_with(".zuzu-tmp-")) << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    ReplayTool, ReplayToolInput,
    ::testing::Values(BadInput{"Folder", "folder.rpl", "a folder, not a replay"},
                      BadInput{"Fifo", "pipe.rpl", "a FIFO, not a replay"},
                      BadInput{"Device", "/dev/null", "a device, not a replay"},
                      BadInput{"ThreeGigabytes", "huge.rpl",
                               "larger than any replay a race can make"},
                      BadInput{"Missing", "none.rpl", "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
