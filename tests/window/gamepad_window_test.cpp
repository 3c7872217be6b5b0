// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "game_files.h"
#include "pad_driver.h"
#include "real_game.h"

namespace {

// Plugged in at the menu, the pad drives the whole loop: menu, sound question, a
// race steered with the stick, the d-pad and the triggers, results, a second race
// and back; the race sees exactly the keyboard's bytes.
TEST(Gamepad, DrivesMenuSoundQuestionRaceAndResultsWithTheKeysBytes) {
    PadGame p;
    RealGame& g = p.g;
    ASSERT_TRUE(g.ready());
    copyShippedFiles(g.dir);
    putFile(g.dir / "oval.trk", openCourse());
    p.start();
    ASSERT_NE(g.waitForWindow(), 0u) << g.output("stderr.txt");
    ASSERT_TRUE(g.waitForMenu());
    g.focus();  // SDL hears a pad only in the window that has the keyboard
    p.send("attach");
    ASSERT_TRUE(p.tapUntil([&] { p.tapHat(kDown); }, [&] { return trackLineWhite(g, 2); }));
    ASSERT_TRUE(p.tapUntil([&] { p.tapHat(kUp); }, [&] { return trackLineWhite(g, 1); }));
    p.tap(kA);  // the menu's yes: Enter
    ASSERT_TRUE(g.waitForSoundQuestion());

    std::vector<int> want;
    auto expect = [&](std::vector<int> bytes) {
        want.insert(want.end(), bytes.begin(), bytes.end());
        EXPECT_TRUE(p.waitForBytes(want.size())) << "waiting for byte " << want.size();
    };
    // The sound question's no is e; B is still down when the race starts, and
    // brakes there until it is let go, as a held key would.
    p.button(kB, true);
    ASSERT_TRUE(g.waitForRace());
    expect({224, 80});
    p.button(kB, false);
    expect({224, 208});
    p.axis(5, 32767);  // right trigger: Up
    expect({224, 72});
    p.axis(5, 0);
    expect({224, 200});
    p.axis(0, -30000);  // the stick left
    expect({224, 75});
    p.hat(kLeft);  // and the d-pad left with it: Left stays held
    p.axis(0, 0);  // the stick back: the d-pad still holds Left
    p.hat(kCentre);
    expect({224, 203});
    p.axis(0, 6000);  // inside the dead zone: nothing
    p.axis(0, 20000);
    expect({224, 77});
    p.axis(0, 0);
    expect({224, 205});
    p.axis(4, 32767);  // left trigger: Down
    expect({224, 80});
    p.axis(4, 0);
    expect({224, 208});
    p.button(kA, true);  // A and B in a race: Up and Down
    expect({224, 72});
    p.button(kB, true);
    expect({224, 80});
    p.button(kA, false);
    expect({224, 200});
    p.button(kB, false);
    expect({224, 208});
    p.tap(kY);  // full speed: B
    expect({48, 176});
    p.button(kBack, true);  // give up: Esc
    expect({1});
    ASSERT_TRUE(g.waitForResults());
    p.button(kBack, false);  // outside the race: no byte, and Back's code is on its press only

    p.button(kA, true);  // the results' yes: c, the same course again
    ASSERT_TRUE(g.waitForRace());
    expect({224, 72});
    p.button(kA, false);
    expect({224, 200});
    p.button(kBack, true);
    expect({1});
    EXPECT_TRUE(p.raceLooked());
    p.button(kBack, false);
    expect({129});  // let go within the race's last half second
    ASSERT_TRUE(g.waitForResults());
    p.tap(kB);  // the results' no: q
    ASSERT_TRUE(g.waitForMenu());
    p.tap(kStart);  // Enter
    ASSERT_TRUE(g.waitForSoundQuestion());
    p.button(kA, true);  // k: sound on
    ASSERT_TRUE(g.waitForRace());
    expect({224, 72});
    p.button(kA, false);
    expect({224, 200});
    p.axis(5, 32767);
    expect({224, 72});
    p.send("detach");  // unplugged: what it held is let go
    expect({224, 200});
    g.xdotool("keydown Escape");
    expect({1});
    EXPECT_TRUE(p.raceLooked());
    g.xdotool("keyup Escape");
    expect({129});
    ASSERT_TRUE(g.waitForResults());
    g.keys("q");
    ASSERT_TRUE(g.waitForMenu());
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0) << g.output("stderr.txt");
    EXPECT_EQ(g.output(), kFarewell);
    EXPECT_EQ(g.output("stderr.txt"), "");
    EXPECT_EQ(p.logged("byte"), want) << p.log();
    EXPECT_EQ(p.logged("key"),
              (std::vector<int>{0, 80, 0, 72, 13, 'e', 'c', 'q', 13, 'k', 'q', 27}));
}

// Plugged in before the game starts: the pad answers the name entry with A
// (Enter), while the name itself comes from the keyboard and B means nothing there.
TEST(Gamepad, PluggedInBeforeTheGameEndsTheNameEntry) {
    PadGame p;
    RealGame& g = p.g;
    ASSERT_TRUE(g.ready());
    copyShippedFiles(g.dir);
    putFile(g.dir / "oval.trk", lapsAtOnce());
    p.start({"ZUZU_TEST_PAD_AT_START=1"});
    ASSERT_NE(g.waitForWindow(), 0u) << g.output("stderr.txt");
    ASSERT_TRUE(g.waitForMenu());
    g.focus();
    ASSERT_TRUE(p.tapUntil([&] { p.tap(kStart); },
                           [&] { return g.count(150, 220, 320, 8, 0xFFFFFF) >= 50; }));
    p.tap(kB);  // e
    ASSERT_TRUE(g.waitForNamePrompt());
    g.keys("P a d");
    ASSERT_TRUE(g.waitForPixels(288 + 16, 224, 8, 16, 0xAA0000, 5)) << "the name's echo";
    p.tap(kB);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(g.waitForNamePrompt()) << "B answers nothing here";
    p.tap(kA);
    ASSERT_TRUE(g.waitForResults());
    p.tap(kB);  // q
    ASSERT_TRUE(g.waitForMenu());
    p.button(kBack, true);  // Esc: the game ends before the button is let go
    EXPECT_EQ(g.waitForExit(), 0) << g.output("stderr.txt");
    EXPECT_EQ(g.output(), kFarewell);
    EXPECT_EQ(p.logged("key"), (std::vector<int>{13, 'e', 'P', 'a', 'd', 13, 'q', 27}));
    const std::vector<uint8_t> scores = fileBytes(g.dir / "oval.scr");
    ASSERT_EQ(scores.size(), 440u);
    EXPECT_EQ(std::string(scores.begin(), scores.begin() + 4), "\x03Pad");
}

// W A S D and Q as the race's keys: they send the arrows' and Esc's bytes, the
// arrows and Esc they replace send nothing, B is still B, and typing is untouched.
TEST(KeyBindings, WasdRacesWithTheArrowsBytes) {
    PadGame p;
    RealGame& g = p.g;
    ASSERT_TRUE(g.ready());
    copyShippedFiles(g.dir);
    putFile(g.dir / "oval.trk", openCourse());
    std::filesystem::create_directories(g.outDir() / "config/zuzu");
    std::ofstream(g.outDir() / "config/zuzu/zuzu.conf")
        << "key_accelerate = W\nkey_left = A\nkey_brake = S\nkey_right = D\nkey_give_up = Q\n";
    p.start();
    ASSERT_TRUE(g.toFirstRace());
    std::vector<int> want;
    // A key is held until the race's frames have seen its make code.
    auto hold = [&](const std::string& key, std::vector<int> bytes) {
        g.xdotool("keydown " + key);
        EXPECT_TRUE(p.waitForBytes(want.size() + bytes.size() / 2)) << key;
        EXPECT_TRUE(p.raceLooked()) << key;
        g.xdotool("keyup " + key);
        want.insert(want.end(), bytes.begin(), bytes.end());
        EXPECT_TRUE(p.waitForBytes(want.size())) << key;
    };
    hold("w", {224, 72, 224, 200});
    // e's release reaches the game before the race's handler is in place or after
    // it, as its break code; X hands it over before w either way.
    if (const std::vector<int> got = p.logged("byte"); !got.empty() && got.front() == 0x92) {
        want.insert(want.begin(), 0x92);
        EXPECT_TRUE(p.waitForBytes(want.size())) << "w";
    }
    hold("a", {224, 75, 224, 203});
    hold("s", {224, 80, 224, 208});
    hold("d", {224, 77, 224, 205});
    hold("Up", {});
    hold("Escape", {});
    hold("KP_Left", {});
    hold("b", {48, 176});
    hold("q", {1, 129});
    ASSERT_TRUE(g.waitForResults());
    g.keys("w a s d");  // not the results' keys
    g.keys("q");
    ASSERT_TRUE(g.waitForMenu());
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0) << g.output("stderr.txt");
    EXPECT_EQ(g.output("stderr.txt"), "");
    EXPECT_EQ(p.logged("byte"), want) << p.log();
    EXPECT_EQ(p.logged("key"), (std::vector<int>{13, 'e', 'w', 'a', 's', 'd', 'q', 27}));
}

// gamepad = off: the game does not read pads at all.
TEST(Gamepad, OffInTheSettingsFileIsNotRead) {
    PadGame p;
    RealGame& g = p.g;
    ASSERT_TRUE(g.ready());
    std::filesystem::create_directories(g.outDir() / "config/zuzu");
    std::ofstream(g.outDir() / "config/zuzu/zuzu.conf") << "gamepad = off\n";
    p.start({"ZUZU_TEST_PAD_AT_START=1"});
    ASSERT_NE(g.waitForWindow(), 0u) << g.output("stderr.txt");
    ASSERT_TRUE(g.waitForMenu());
    g.focus();
    for (int i = 0; i < 3; ++i) {
        p.tap(kStart);
        p.tapHat(kDown);
    }
    EXPECT_TRUE(trackLineWhite(g, 1));
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0) << g.output("stderr.txt");
    EXPECT_EQ(p.logged("key"), std::vector<int>{27});
}

}  // namespace
