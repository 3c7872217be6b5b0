// SPDX-License-Identifier: GPL-3.0-or-later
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

// Every file that once crashed a fuzzer, read again with the fuzzers' checks
// (under the sanitizers in the second build tree); a broken check aborts.
TEST(FuzzRegressions, EveryEarlierFindingIsHarmless) {
    const std::filesystem::path root =
        std::filesystem::path(ZUZU_SOURCE_DIR) / "tests/fuzz/regressions";
    for (const char* kind : {"track", "score", "replay", "link"}) {
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(root / kind)) {
            const std::vector<uint8_t> b = bytesOf(e.path());
            if (std::string(kind) == "track")
                fuzzTrack(b.data(), b.size());
            else if (std::string(kind) == "score")
                fuzzScores(b.data(), b.size());
            else if (std::string(kind) == "replay")
                fuzzReplay(b.data(), b.size());
            else
                fuzzLink(b.data(), b.size());
            ++files;
        }
        EXPECT_GT(files, 0) << "no " << kind << " findings in " << root / kind;
    }
    // Small inputs of every kind the checks know: none, short, a whole file.
    const std::vector<uint8_t> few(7, 0xFF), whole(440, 0x10);
    for (size_t n : {size_t(0), few.size()}) {
        fuzzTrack(few.data(), n);
        fuzzScores(few.data(), n);
        fuzzReplay(few.data(), n);
        fuzzLink(few.data(), n);
    }
    fuzzTrack(whole.data(), whole.size());
    fuzzScores(whole.data(), whole.size());
}

}  // namespace
