// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstring>

#include "headless_game.h"
#include "track/track.h"
#include "track_fixture.h"

namespace {

class TrackFileTest : public HeadlessGame {
  protected:
    void write(const TrackSource& t, const std::string& name = "t.trk") {
        writeFile(name, encodeTrack(t));
    }
    static int count(uint8_t colour) {
        int n = 0;
        for (auto& row : screen.pixels)
            for (uint8_t p : row) n += p == colour;
        return n;
    }
};

TEST_F(TrackFileTest, AllCountsZeroDrawsOnlyTheStartLine) {
    write(trackWith({}, {100, 100, 100, 140}));
    putPixel(5, 5, 12);  // cleared first
    loadTrack("t.trk");
    EXPECT_EQ(count(3), 41);
    EXPECT_EQ(count(0), kScreenWidth * kScreenHeight - 41);
    EXPECT_EQ(trackData.startLine.y2, 140);
    EXPECT_EQ(trackData.checkpointBox.x1, 400);
}

TEST_F(TrackFileTest, ZeroPointsBreakTheWall) {
    struct Case {
        const char* name;
        std::vector<TrackPoint> walls;
        int pixels;
    };
    const TrackPoint a{10, 10}, b{20, 10}, c{20, 20}, z{0, 0}, d{50, 50}, e{60, 50};
    const Case cases[] = {
        {"one point draws nothing", {a}, 0},
        {"A B C 0 D E gives A-B, B-C, D-E", {a, b, c, z, d, e}, 11 + 11 - 1 + 11},
        {"a zero first or last adds nothing", {z, a, b, z}, 11},
        {"two zeros in a row", {a, b, z, z, d, e}, 22},
    };
    for (const Case& k : cases) {
        write(trackWith(k.walls, {300, 300, 300, 300}));
        loadTrack("t.trk");
        EXPECT_EQ(count(10), k.pixels) << k.name;
        EXPECT_EQ(getPixel(0, 0), 0) << k.name;
    }
}

TEST_F(TrackFileTest, ASmallerTrackAfterALargerOneUsesNoneOfItsSurplus) {
    TrackSource big = trackWith({{10, 10}, {100, 10}, {100, 100}});
    big.water = {{200, 200}, {220, 200}};
    big.blocks = {{300, 200}};
    big.labels = {labelOf(50, 300, "BIG")};
    big.hazards = {{400, 100, 50}};
    write(big, "big.trk");
    TrackSource small = trackWith({{10, 10}, {100, 10}});
    small.water = {{200, 200}};
    write(small, "small.trk");
    loadTrack("big.trk");
    loadTrack("small.trk");
    EXPECT_EQ(trackData.wallCount, 2);
    EXPECT_EQ(trackData.wallPoints[2].y, 100) << "the surplus stays in memory";
    EXPECT_EQ(count(10), 91);
    EXPECT_EQ(getPixel(100, 50), 0);
    EXPECT_EQ(count(6), 0);
    EXPECT_EQ(trackData.labelCount, 0);
    EXPECT_EQ(trackData.hazardCount, 0);
    int water = 0;
    for (int y = 200; y < 208; ++y)
        for (int x = 220; x < 228; ++x) water += getPixel(x, y) == 1;
    EXPECT_EQ(water, 0);
}

TEST_F(TrackFileTest, DrawingOrderDecidesOverlaps) {
    // Water, a block, a label and a wall on one spot, over the start line.
    TrackSource t = trackWith({{96, 100}, {104, 100}}, {96, 101, 104, 101});
    t.water = {{96, 100}};
    t.blocks = {{96, 100}};
    t.labels = {labelOf(96, 100, "\xdb")};  // full block glyph
    write(t);
    loadTrack("t.trk");
    EXPECT_EQ(getPixel(100, 100), 10) << "walls over labels";
    EXPECT_EQ(getPixel(100, 101), 3) << "labels over blocks";
    // Without the label the block shows over the water and the start line.
    t.labels.clear();
    write(t);
    loadTrack("t.trk");
    EXPECT_EQ(getPixel(97, 101), 6) << "blocks over water";
    EXPECT_EQ(getPixel(101, 102), 1) << "water where the block glyph has a gap";
    EXPECT_EQ(getPixel(96, 101), 3) << "the start line where neither glyph has a pixel";
}

TEST_F(TrackFileTest, GlyphsAndLabels) {
    TrackSource t = trackWith({}, {5, 5, 5, 5});
    t.water = {{200, 200}};
    t.blocks = {{300, 200}};
    t.labels = {labelOf(400, 200, ""), labelOf(400, 300, "AB")};
    write(t);
    loadTrack("t.trk");
    EXPECT_EQ(count(1), 20);  // glyph 247 has 20 set bits
    EXPECT_EQ(count(6), 48);  // glyph 178 has 48
    EXPECT_EQ(getPixel(201, 201), 1);
    EXPECT_EQ(getPixel(200, 200), 0);
    int labelTop = 0, labelBottom = 0;
    for (int y = 200; y < 208; ++y)
        for (int x = 400; x < 416; ++x) labelTop += getPixel(x, y) == 3;
    for (int y = 300; y < 308; ++y)
        for (int x = 400; x < 416; ++x) labelBottom += getPixel(x, y) == 3;
    EXPECT_EQ(labelTop, 0) << "an empty label draws nothing";
    EXPECT_GT(labelBottom, 20);
    EXPECT_EQ(getPixel(5, 5), 3) << "a start line of two equal points is one pixel";
}

TEST_F(TrackFileTest, AMissingFileLeavesTheTrackAsItWas) {
    write(trackWith({{10, 10}, {100, 10}}));
    loadTrack("t.trk");
    loadTrack("missing.trk");
    EXPECT_EQ(trackData.wallCount, 2);
    EXPECT_EQ(count(10), 91);
    resetGameState();
    loadTrack("missing.trk");
    EXPECT_EQ(count(3), 1) << "an all-zero track is a cyan pixel at (0, 0)";
    EXPECT_EQ(getPixel(0, 0), 3);
}

TEST_F(TrackFileTest, AFileCutShortStoresWhatItHolds) {
    TrackSource before = trackWith({{10, 10}, {100, 10}, {100, 100}}, {1, 2, 3, 4}, {5, 6, 7, 8});
    before.water = {{11, 12}};
    write(before, "before.trk");
    TrackSource t = trackWith({{20, 20}, {0x1234, 0x5678}}, {11, 22, 33, 44}, {55, 66, 77, 88});
    t.water = {{300, 301}, {302, 303}};
    const std::vector<uint8_t> full = encodeTrack(t);
    struct Case {
        size_t cut;
        const char* where;
    };
    // 0: count W; 2: points; 10: start; 18: checkpoint; 26: H; 28: A; 30: water.
    for (const Case c : {Case{1, "inside the wall count"}, Case{7, "inside a wall point's x"},
                         Case{13, "inside the start line"}, Case{31, "inside a water mark"}}) {
        loadTrack("before.trk");
        writeFile("cut.trk", std::vector<uint8_t>(full.begin(), full.begin() + c.cut));
        loadTrack("cut.trk");
        const TrackData& d = trackData;
        switch (c.cut) {
            case 1:  // low byte 2 over the old count 3: still 2, nothing else read
                EXPECT_EQ(d.wallCount, 2) << c.where;
                EXPECT_EQ(d.wallPoints[0].x, 10) << c.where;
                EXPECT_EQ(d.startLine.x1, 1) << c.where;
                break;
            case 7:  // point 0 whole, x of point 1 half: low byte 0x34 over 100
                EXPECT_EQ(d.wallPoints[0].x, 20) << c.where;
                EXPECT_EQ(d.wallPoints[1].x, 0x34) << c.where;
                EXPECT_EQ(d.wallPoints[1].y, 10) << c.where;
                EXPECT_EQ(d.wallPoints[2].y, 100) << c.where;
                EXPECT_EQ(d.startLine.x1, 1) << c.where;
                break;
            case 13:  // x1 read, y1 half read (low byte of 22 over 2)
                EXPECT_EQ(d.startLine.x1, 11) << c.where;
                EXPECT_EQ(d.startLine.y1, 22) << c.where;
                EXPECT_EQ(d.startLine.x2, 3) << c.where;
                EXPECT_EQ(d.checkpointBox.x1, 5) << c.where;
                EXPECT_EQ(d.waterCount, 1) << c.where;
                break;
            case 31:  // water count 2 read, first mark's x half read
                EXPECT_EQ(d.waterCount, 2) << c.where;
                EXPECT_EQ(d.waterMarks[0].x, (11 & 0xFF00) | (300 & 0xFF)) << c.where;
                EXPECT_EQ(d.waterMarks[0].y, 12) << c.where;
                EXPECT_EQ(d.checkpointBox.y2, 88) << c.where;
                break;
        }
    }
}

TEST_F(TrackFileTest, CountsOutsideTheirCapacityAreClampedAndTheRestIsReadInPlace) {
    TrackSource t = trackWith({});
    for (int i = 0; i < 510; ++i) t.walls.push_back({static_cast<int16_t>(i % 600 + 1), 5});
    t.hazards.assign(9, Hazard{50, 60, 40});
    t.hazards[6] = {999, 999, 999};  // surplus
    t.waterCount = -5;
    t.blocks = {{77, 88}};
    for (int i = 0; i < 14; ++i) t.labels.push_back(labelOf(static_cast<int16_t>(i), 9, "L"));
    write(t);
    loadTrack("t.trk");
    EXPECT_EQ(trackData.wallCount, kMaxWallPoints);
    EXPECT_EQ(trackData.startLine.y2, 140) << "the start line read after the surplus points";
    EXPECT_EQ(trackData.hazardCount, kMaxHazards);
    EXPECT_EQ(trackData.hazards[5].x, 50);
    EXPECT_EQ(trackData.waterCount, 0);
    EXPECT_EQ(trackData.blockCount, 1);
    EXPECT_EQ(trackData.blockMarks[0].x, 77);
    EXPECT_EQ(trackData.labelCount, kMaxLabels);
    EXPECT_EQ(trackData.labels[10].x, 10);
}

TEST_F(TrackFileTest, LoadingTheSameFileTwiceGivesTheSamePicture) {
    write(trackWith({{10, 10}, {300, 200}, {0, 0}, {50, 400}, {600, 30}}));
    loadTrack("t.trk");
    std::vector<uint8_t> first(&screen.pixels[0][0], &screen.pixels[0][0] + sizeof screen.pixels);
    putPixel(300, 300, 14);
    loadTrack("t.trk");
    EXPECT_EQ(0, std::memcmp(first.data(), screen.pixels, first.size()));
}

}  // namespace
