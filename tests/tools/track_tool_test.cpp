// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "track_check.h"
#include "track_fixture.h"
#include "track_text.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> shippedSources() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(fs::path(ZUZU_SOURCE_DIR) / "data/tracks"))
        if (e.path().extension() == ".txt") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(TrackTool, TwelveShippedCoursesOneForEachCatalogueStem) {
    std::set<std::string> stems;
    for (const fs::path& p : shippedSources()) stems.insert(p.stem().string());
    std::set<std::string> expected;
    for (int i = 1; i <= kTrackCount; ++i) expected.insert(std::string(TrackCatalogue[i].stem));
    EXPECT_EQ(stems, expected);
}

TEST(TrackTool, CompileOfDumpGivesEveryShippedFileBackByteForByte) {
    for (const fs::path& src : shippedSources()) {
        TrackSource t;
        std::string error;
        ASSERT_TRUE(parseTrackSource(slurp(src), src.string(), t, error)) << error;
        const std::vector<uint8_t> bytes = encodeTrack(t);
        const fs::path built = fs::path(ZUZU_BINARY_DIR) / "game" / (src.stem().string() + ".trk");
        const std::string shipped = slurp(built);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), shipped) << built;
        TrackSource back;
        ASSERT_TRUE(decodeTrack(bytes, back, error)) << error;
        TrackSource again;
        ASSERT_TRUE(parseTrackSource(dumpTrackSource(back), "dump", again, error)) << error;
        EXPECT_EQ(encodeTrack(again), bytes) << src;
    }
}

TEST(TrackTool, RoundTripKeepsOddFilesExactly) {
    TrackSource t = trackWith({{1, 2}, {0, 0}, {-3, 32767}});
    t.wallCount = -7;
    t.hazards = {{5, 6, 7}};
    t.blocks.assign(102, TrackPoint{9, 9});  // one more than the game keeps
    t.labels = {labelOf(1, 2, "a\"b\\c\x01\x84\xff"), labelOf(3, 4, "")};
    t.labels[0].bytes[200] = 0x55;  // garbage behind the text
    t.trailing = {1, 2, 3};
    const std::vector<uint8_t> bytes = encodeTrack(t);
    TrackSource back;
    std::string error;
    ASSERT_TRUE(decodeTrack(bytes, back, error)) << error;
    const std::string text = dumpTrackSource(back);
    TrackSource again;
    ASSERT_TRUE(parseTrackSource(text, "dump", again, error)) << error << "\n" << text;
    EXPECT_EQ(encodeTrack(again), bytes) << text;
}

TEST(TrackTool, DecodeRejectsAFileThatEndsInsideABlock) {
    std::vector<uint8_t> bytes = encodeTrack(trackWith({{1, 2}}));
    bytes.pop_back();
    TrackSource t;
    std::string error;
    EXPECT_FALSE(decodeTrack(bytes, t, error));
    EXPECT_NE(error.find("ends inside"), std::string::npos);
}

TEST(TrackTool, CompileErrorsNameFileAndLine) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"start 1 2 3 4\ncheckpoint 1 2 3 4\nwall 1\n", "t.txt:3: wall needs whole numbers"},
        {"start 1 2 3 4\n# fine\n\nbogus 1 2\n", "t.txt:4: unknown element \"bogus\""},
        {"start 1 2 3 4\ncheckpoint 1 2 3 4\nwall 1 2 3\n",
         "t.txt:3: unexpected text after the wall"},
        {"start 1 2 3 4\nstart 1 2 3 4\n", "t.txt:2: a second start line"},
        {"start 1 2 3 4\ncheckpoint 1 2 3 4\nlabel 1 2 \"open\n",
         "t.txt:3: the text has no closing quote"},
        {"start 1 2 3 4\ncheckpoint 1 2 3 4\nwater 1 40000\n",
         "t.txt:3: water needs whole numbers"},
        {"start 1 2 3 4\ncheckpoint 1 2 3 4\nlabel 1 2 \"\xe2\x82\xac\"\n",
         "t.txt:3: the text has characters"},
        {"start 1 2 3 4\n", "t.txt: no checkpoint box"},
    };
    for (const Case& c : cases) {
        TrackSource t;
        std::string error;
        EXPECT_FALSE(parseTrackSource(c.text, "t.txt", t, error)) << c.text;
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    }
}

class TrackCheck : public ::testing::Test {
  protected:
    std::vector<std::string> check(const TrackSource& t) {
        char name[] = "/tmp/zuzu-check-XXXXXX";
        ::close(mkstemp(name));
        const std::string path = name;
        const std::vector<uint8_t> bytes = encodeTrack(t);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        auto faults = checkTrack(path, t);
        fs::remove(path);
        return faults;
    }
};

TEST_F(TrackCheck, PassesEveryShippedCourse) {
    for (const fs::path& src : shippedSources()) {
        TrackSource t;
        std::string error;
        ASSERT_TRUE(parseTrackSource(slurp(src), src.string(), t, error)) << error;
        const auto faults = check(t);
        EXPECT_TRUE(faults.empty()) << src << ": " << (faults.empty() ? "" : faults[0]);
    }
}

TEST_F(TrackCheck, NamesEachFault) {
    // A sound little course: a box road with the start on the left and the
    // checkpoint on the right.
    const TrackSource good = trackWith({{50, 50}, {600, 50}, {600, 400}, {50, 400}, {50, 50}},
                                       {100, 60, 100, 100}, {500, 300, 520, 390});
    ASSERT_TRUE(check(good).empty()) << check(good)[0];
    struct Case {
        const char* fault;
        TrackSource track;
    };
    std::vector<Case> cases;
    auto with = [&](const char* fault, auto change) {
        TrackSource t = good;
        change(t);
        cases.push_back({fault, t});
    };
    with("count", [](TrackSource& t) { t.hazards.assign(7, Hazard{300, 200, 150}); });
    with("count -1", [](TrackSource& t) { t.labelCount = -1; });
    with("off the screen", [](TrackSource& t) { t.walls.push_back({700, 50}); });
    with("dashboard row", [](TrackSource& t) { t.blocks.push_back({300, 455}); });
    with("dashboard row", [](TrackSource& t) { t.walls.push_back({300, 461}); });
    with("within 5 pixels", [](TrackSource& t) { t.blocks.push_back({103, 78}); });
    with("within 5 pixels", [](TrackSource& t) { t.start = {100, 51, 100, 57}; });
    with("touches the start line", [](TrackSource& t) { t.checkpoint = {108, 60, 130, 100}; });
    with("too near the start", [](TrackSource& t) { t.checkpoint = {150, 60, 170, 100}; });
    with("empty", [](TrackSource& t) { t.checkpoint = {520, 300, 500, 390}; });
    with("top is not above", [](TrackSource& t) { t.hazards = {{300, 200, 250}}; });
    for (const Case& c : cases) {
        const auto faults = check(c.track);
        bool named = false;
        for (const std::string& f : faults) named |= f.find(c.fault) != std::string::npos;
        EXPECT_TRUE(named) << c.fault << ": " << (faults.empty() ? "no fault" : faults[0]);
    }
}

}  // namespace
