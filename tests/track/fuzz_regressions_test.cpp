#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_bodies.h"

namespace {

std::vector<uint8_t> bytesOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file that once crashed a fuzzer, read again (under the sanitizers in
// the second build tree).
TEST(FuzzRegressions, EveryEarlierFindingIsHarmless) {
    const std::filesystem::path root =
        std::filesystem::path(ZUZU_SOURCE_DIR) / "tests/fuzz/regressions";
    int files = 0;
    for (const char* kind : {"track", "score", "replay"}) {
        for (const auto& e : std::filesystem::directory_iterator(root / kind)) {
            const std::vector<uint8_t> b = bytesOf(e.path());
            if (std::string(kind) == "track")
                fuzzTrack(b.data(), b.size());
            else if (std::string(kind) == "score")
                fuzzScores(b.data(), b.size());
            else
                fuzzReplay(b.data(), b.size());
            ++files;
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace
