// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "game_files.h"
#include "pc/tone_synth.h"
#include "real_game.h"

namespace {

const std::string kFarewell = "Thanks for playing ZUZU II v.2.0 ! Says Tirpana\n";

std::string textOf(const std::filesystem::path& p) {
    const std::vector<uint8_t> b = fileBytes(p);
    return {b.begin(), b.end()};
}

// Without a settings file the game writes one with every default, and plays as
// ever; a file that exists is never written again.
TEST(SettingsFile, WrittenOnceWithTheDefaultsAndNeverAgain) {
    RealGame g;
    ASSERT_TRUE(g.ready());
    g.start();
    ASSERT_NE(g.waitForWindow(), 0u) << g.output("stderr.txt");
    ASSERT_TRUE(g.waitForMenu());
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0);
    EXPECT_EQ(g.output(), kFarewell);
    EXPECT_EQ(g.output("stderr.txt"), "");
    const std::filesystem::path file = g.configDir / "zuzu/zuzu.conf";
    const std::string written = textOf(file);
    for (const char* line : {"\nscale = auto\n", "\nfullscreen = off\n", "\nvolume = 60\n",
                             "\nspeaker = clean\n", "\ngamepad = on\n", "\ndeadzone = 25\n",
                             "\nkey_accelerate = Up\n", "\nkey_give_up = Escape\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
    EXPECT_EQ(
        std::filesystem::status(g.configDir / "zuzu").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);

    // The player's own file, even one the game would call wrong, stays as it is.
    RealGame again;
    ASSERT_TRUE(again.ready());
    std::filesystem::create_directories(again.outDir() / "config/zuzu");
    std::ofstream(again.outDir() / "config/zuzu/zuzu.conf") << "volume = 30\n";
    again.start();
    ASSERT_NE(again.waitForWindow(), 0u) << again.output("stderr.txt");
    ASSERT_TRUE(again.waitForMenu());
    again.keys("Escape");
    EXPECT_EQ(again.waitForExit(), 0);
    EXPECT_EQ(textOf(again.configDir / "zuzu/zuzu.conf"), "volume = 30\n");
}

struct WindowCase {
    const char* name;
    std::string file;
    std::string scaleVariable;  // ZUZU_SCALE, "" for none
    int width, height;
    std::vector<std::string> errors;  // what standard error says, line by line
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsApplied : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SettingsApplied, TheWindowFollowsTheFileAndBadLinesAreNamed) {
    const WindowCase& c = GetParam();
    RealGame g;
    ASSERT_TRUE(g.ready());
    const std::filesystem::path file = g.outDir() / "config/zuzu/zuzu.conf";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << c.file;
    g.start({}, {"ZUZU_SCALE=" + c.scaleVariable});
    ASSERT_NE(g.waitForWindow(), 0u) << g.output("stderr.txt");
    within(5, 50, [&] { return g.windowSize() == std::pair{c.width, c.height}; });
    EXPECT_EQ(g.windowSize(), (std::pair{c.width, c.height}));
    // The menu's heading at the window's scale, centred.
    const int scale = std::max(1, std::min(c.width / 640, c.height / 480));
    const int left = (c.width - 640 * scale) / 2, top = (c.height - 480 * scale) / 2;
    EXPECT_TRUE(g.waitForPixels(left + 195 * scale, top + 11 * scale, 224 * scale, 16 * scale,
                                0xFFFFFF, 50 * scale * scale));
    g.keys("Escape");
    EXPECT_EQ(g.waitForExit(), 0);
    EXPECT_EQ(g.output(), kFarewell) << "the game starts whatever the file says";
    std::string want;
    for (const std::string& e : c.errors) want += "zuzu: " + file.string() + ":" + e + "\n";
    EXPECT_EQ(g.output("stderr.txt"), want);
}

INSTANTIATE_TEST_SUITE_P(
    RealWindow, SettingsApplied,
    ::testing::Values(WindowCase{"ScaleFromTheFile", "scale = 2\n", "", 1280, 960, {}},
                      WindowCase{"ScaleVariableWins", "scale = 2\n", "1", 640, 480, {}},
                      WindowCase{
                          "BadLinesAreNamedAndTheRestApplies",
                          "volume = loud\n\nscale=2  # twice\nbogus = 1\nkey_brake = No Such Key\n",
                          "",
                          1280,
                          960,
                          {"1: volume takes 0 to 100, not \"loud\" (ignored)",
                           "4: unknown setting \"bogus\" (ignored)",
                           "5: key_brake: unknown key name \"No Such Key\" (ignored)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// speaker = model reaches the sound device: the game on SDL's disk driver, its
// engine ticking at a standstill. The clean square sits at its full level
// between its edges; the speaker's cone and case never hold it there.
TEST(RealWindow, TheSpeakerSettingReachesTheSoundDevice) {
    for (const bool model : {false, true}) {
        SCOPED_TRACE(model ? "speaker = model" : "speaker = clean");
        RealGame g;
        ASSERT_TRUE(g.ready());
        std::filesystem::create_directories(g.outDir() / "config/zuzu");
        std::ofstream(g.outDir() / "config/zuzu/zuzu.conf")
            << "volume = 100\nspeaker = " << (model ? "model" : "clean") << "\n";
        const std::filesystem::path sound = g.outDir() / "sound.raw";
        g.start({}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound.string()});
        ASSERT_TRUE(g.toFirstRace("k"));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_TRUE(g.giveUpRace());
        g.keys("q");
        ASSERT_TRUE(g.waitForMenu());
        g.keys("Escape");
        ASSERT_EQ(g.waitForExit(), 0);
        const std::vector<uint8_t> bytes = fileBytes(sound);
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        const auto count = [&](auto is) {
            return std::count_if(samples.begin(), samples.end(), is);
        };
        const long sounding = count([](int16_t v) { return v != 0; });
        const long full = count([](int16_t v) { return std::abs(v) == ToneRenderer::kLevel; });
        EXPECT_GT(sounding, 2000) << "the engine ticks";
        if (model)
            EXPECT_LT(full, sounding / 50);
        else
            EXPECT_GT(full, sounding / 2);
    }
}

}  // namespace
