// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/cp437.h"

#include <gtest/gtest.h>

#include "pc/number.h"

namespace {

TEST(Cp437, TextBothWays) {
    struct Case {
        const char* utf8;
        std::string cp437;
    };
    const Case cases[] = {
        {"Tyhjentää", "Tyhjent\x84\x84"},
        {"ÄÖåé", "\x8e\x99\x86\x82"},
        {"≈▓", "\xf7\xb2"},
        {"€ and ✓ have no form", " and  have no form"},
        {"\xff broken \xc3", " broken "},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8ToCp437(c.utf8), c.cp437) << c.utf8;
    EXPECT_EQ(cp437ToUtf8("Tyhjent\x84\x84 star.scr"), "Tyhjentää star.scr");
    EXPECT_EQ(unicodeToCp437(U'ä'), 132);
    EXPECT_EQ(unicodeToCp437(U'\n'), -1) << "controls are keys, not text";
    for (int b = 0x20; b < 0xFF; ++b) {
        if (b != 0x7F) {
            EXPECT_EQ(unicodeToCp437(kCp437ToUnicode[b]), b) << b;
        }
    }
}

TEST(WholeNumbers, TheCommandLinesForms) {
    struct Case {
        const char* text;
        bool valid;
        int16_t value;
    };
    const Case cases[] = {{"3", true, 3},
                          {" 3", true, 3},
                          {"+012", true, 12},
                          {"$C", true, 12},
                          {"$c", true, 12},
                          {"-$C", true, -12},
                          {"-3", true, -3},
                          {"32767", true, 32767},
                          {"-32768", true, -32768},
                          {"32768", false, 0},
                          {"65539", false, 0},
                          {"$", false, 0},
                          {"", false, 0},
                          {"3 ", false, 0},
                          {"3x", false, 0},
                          {"x", false, 0},
                          {"+", false, 0},
                          {"$G", false, 0},
                          {"99999999999999999999", false, 0}};
    for (const Case& c : cases) {
        int16_t v = 0;
        EXPECT_EQ(parseWholeNumber(c.text, v), c.valid) << "\"" << c.text << "\"";
        if (c.valid) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

}  // namespace
