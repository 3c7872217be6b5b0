// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "game_files.h"
#include "real_game.h"

namespace {

const std::string kFarewell = "Thanks for playing ZUZU II v.2.0 ! Says Tirpana";

enum class Where { KeyBeforeGraphics, Title, Menu, SoundQuestion, Race, NameEntry };
enum class How { Sigint, Sigterm, CloseWindow };

struct Case {
    Where where;
    How how;
    // Standard output to a file instead of a terminal, checked to the byte.
    bool exactStdout = false;
};

std::string nameOf(const Case& c) {
    const char* where[] = {"KeyBeforeGraphics", "Title", "Menu",
                           "SoundQuestion",     "Race",  "NameEntry"};
    const char* how[] = {"Sigint", "Sigterm", "CloseWindow"};
    return std::string(how[int(c.how)]) + "At" + where[int(c.where)] +
           (c.exactStdout ? "ToAFile" : "");
}

// A course whose start line lies in its checkpoint box: a car that stands still
// completes its three laps at once, and the best of them places.
std::vector<uint8_t> lapsAtOnce() {
    return boxesCourse({100, 100, 100, 140, 95, 110, 105, 130});  // start, checkpoint
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << nameOf(c);
}

class Interrupted : public ::testing::TestWithParam<Case> {};

TEST_P(Interrupted, LeavesLikeEscWithNothingLost) {
    const Case c = GetParam();
    RealGame g;
    ASSERT_TRUE(g.ready());
    copyShippedFiles(g.dir);
    putFile(g.dir / "oval.trk", lapsAtOnce());
    const auto before = snapshot(g.dir);
    const std::vector<std::string> args = c.where == Where::KeyBeforeGraphics
                                              ? std::vector<std::string>{"5"}
                                              : std::vector<std::string>{};
    g.start(args, {}, !c.exactStdout);
    if (c.where == Where::KeyBeforeGraphics) {
        ASSERT_TRUE(g.waitForTerminalText("Iske jotain nappia"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } else {
        ASSERT_NE(g.waitForWindow(), 0u) << g.terminalText();
        if (c.where == Where::Title) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        } else {
            ASSERT_TRUE(g.waitForMenu());
        }
        if (c.where >= Where::SoundQuestion) {
            g.keys("Return");
            ASSERT_TRUE(g.waitForSoundQuestion());
        }
        if (c.where >= Where::Race) {
            g.keys("e");
            ASSERT_TRUE(g.waitForRace());
        }
        if (c.where == Where::NameEntry) {
            ASSERT_TRUE(g.waitForNamePrompt());
            g.keys("V i l l e");
            ASSERT_TRUE(g.waitForPixels(288, 224, 40, 16, 0xAA0000, 20)) << "the name's echo";
        }
    }
    switch (c.how) {
        case How::Sigint:
            g.signal(SIGINT);
            break;
        case How::Sigterm:
            g.signal(SIGTERM);
            break;
        case How::CloseWindow:
            if (c.where == Where::KeyBeforeGraphics) {
                g.signal(SIGHUP);  // no window yet: the terminal goes away instead
            } else {
                g.closeWindow();
            }
            break;
    }
    EXPECT_EQ(g.waitForExit(), 0);
    if (c.exactStdout) {
        EXPECT_EQ(g.output(), kFarewell + "\n");
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string out = g.terminalText();
        EXPECT_NE(out.find(kFarewell), std::string::npos) << out;
        const termios now = g.terminalMode();
        EXPECT_EQ(now.c_lflag, g.modeBefore.c_lflag) << "the terminal's mode";
        EXPECT_EQ(now.c_iflag, g.modeBefore.c_iflag);
        EXPECT_EQ(now.c_oflag, g.modeBefore.c_oflag);
    }
    // Every file its old bytes, or a score file its new 440; no temporary file.
    const auto after = snapshot(g.dir);
    for (const auto& [name, bytes] : after) {
        const auto old = before.find(name);
        if (c.where == Where::KeyBeforeGraphics && name == "portit.scr") {
            EXPECT_EQ(bytes.size(), 440u);  // the argument cleared it before the wait
            continue;
        }
        ASSERT_NE(old, before.end()) << "a new file: " << name;
        EXPECT_TRUE(bytes == old->second) << name << " changed";
    }
    EXPECT_EQ(after.size(), before.size());
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (Where w : {Where::KeyBeforeGraphics, Where::Title, Where::Menu, Where::SoundQuestion,
                    Where::Race, Where::NameEntry})
        for (How h : {How::Sigint, How::Sigterm, How::CloseWindow}) out.push_back({w, h});
    out.push_back({Where::Title, How::Sigterm, true});
    out.push_back({Where::Title, How::CloseWindow, true});
    return out;
}

INSTANTIATE_TEST_SUITE_P(RealWindow, Interrupted, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return nameOf(info.param); });

}  // namespace
