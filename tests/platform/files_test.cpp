// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_game.h"

namespace {

std::vector<std::string> replaced;

class Files : public HeadlessGame {
  protected:
    void SetUp() override {
        HeadlessGame::SetUp();
        replaced.clear();
        setFileReplacedHook([](std::string_view name) { replaced.emplace_back(name); });
    }
    void TearDown() override {
        setFileReplacedHook(nullptr);
        HeadlessGame::TearDown();
    }
};

// The browser keeps a file in IndexedDB only when it is told of it.
TEST_F(Files, TheHookHearsOfEveryFilePutInPlaceAndOfNoFailedOne) {
    const char bytes[] = "row";
    ASSERT_TRUE(replaceFile("oval.scr", bytes, sizeof bytes));
    ASSERT_TRUE(replaceFile("star.scr", bytes, sizeof bytes));
    EXPECT_FALSE(replaceFile("no-such-folder/oval.scr", bytes, sizeof bytes));
    EXPECT_EQ(replaced, (std::vector<std::string>{"oval.scr", "star.scr"}));
    EXPECT_EQ(readFile("oval.scr").size(), sizeof bytes);
}

}  // namespace
