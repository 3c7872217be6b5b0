// SPDX-License-Identifier: GPL-3.0-or-later
// The game with a virtual gamepad and a log of what it was given: the pad's
// commands, the test pad's mapping and the courses its tests race on.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "game_files.h"
#include "real_game.h"

inline const std::string kFarewell = "Thanks for playing ZUZU II v.2.0 ! Says Tirpana\n";
inline constexpr uint32_t kWhite = 0xFFFFFF;

// The test pad's raw layout as SDL's database would describe it: buttons 1 and 0
// are A and B the other way round, the d-pad is a hat and the triggers half axes.
inline const std::string kMapping =
    "SDL_GAMECONTROLLERCONFIG=ff000000341200007856000000007600,Test Pad,a:b1,b:b0,x:b2,y:b3,"
    "back:b6,start:b7,dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,leftx:a0,lefty:a1,"
    "rightx:a2,righty:a3,lefttrigger:+a4,righttrigger:+a5,platform:Linux,";
enum Raw { kA = 1, kB = 0, kY = 3, kBack = 6, kStart = 7 };
enum Hat { kCentre = 0, kUp = 1, kRight = 2, kDown = 4, kLeft = 8 };

// A course with nothing on it but its start line: a car can roam it unharmed.
inline std::vector<uint8_t> openCourse() {
    return boxesCourse({320, 200, 320, 260, 560, 60, 600, 100});  // start, checkpoint
}

// A course whose start line lies in its checkpoint box: three laps at once, and a place.
inline std::vector<uint8_t> lapsAtOnce() {
    return boxesCourse({100, 100, 100, 140, 95, 110, 105, 130});  // start, checkpoint
}

// The game with the virtual pad: commands down a FIFO, and the log of what the
// race's handler and the key reader gave the game. Each command waits until the
// game's event pump has taken it, so the game meets the pad's changes one by one
// and in order, as a player's hands make them.
class PadGame {
  public:
    PadGame() {
        g.binary = ZUZU_PAD_GAME;
        std::filesystem::create_directories(g.outDir());
        fifo_ = g.outDir() / "pad";
        log_ = g.outDir() / "keys.log";
        mkfifo(fifo_.c_str(), 0600);
        signal(SIGPIPE, SIG_IGN);  // a game that is gone fails the write instead
    }
    ~PadGame() {
        if (fd_ >= 0) close(fd_);
    }

    void start(std::vector<std::string> env = {}) {
        env.push_back(kMapping);
        env.push_back("ZUZU_TEST_PAD=" + fifo_.string());
        env.push_back("ZUZU_TEST_LOG=" + log_.string());
        g.start({}, env);
        // The writer's end opens once the game listens.
        for (int i = 0; i < 200 && fd_ < 0; ++i) {
            fd_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void send(const std::string& command) {
        const std::string line = command + "\n";
        ASSERT_EQ(write(fd_, line.data(), line.size()), ssize_t(line.size()))
            << g.output("stderr.txt");
        ++sent_;
        ASSERT_TRUE(within(5, 2, [&] { return logged("pad").size() >= sent_; }))
            << "the pump never took " << command;
    }
    void button(int b, bool down) { send("button " + std::to_string(b) + (down ? " 1" : " 0")); }
    void axis(int a, int v) { send("axis " + std::to_string(a) + " " + std::to_string(v)); }
    void hat(int v) { send("hat " + std::to_string(v)); }
    void tap(int b) {
        button(b, true);
        button(b, false);
    }
    void tapHat(int v) {
        hat(v);
        hat(kCentre);
    }

    std::string log() const {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // "byte" or "key" entries of the log, in order.
    std::vector<int> logged(const std::string& what) {
        std::ifstream in(log_);
        std::vector<int> out;
        std::string w;
        int v;
        while (in >> w >> v)
            if (w == what) out.push_back(v);
        return out;
    }
    // Waits until the race has been given `n` bytes in all.
    bool waitForBytes(size_t n, double seconds = 5) {
        return within(seconds, 10, [&] { return logged("byte").size() >= n; });
    }
    // Waits until the race's frames have looked at its keys since the last byte it
    // was given: a key let go before that may never have been seen held.
    bool raceLooked(double seconds = 5) {
        const size_t given = logged("byte").size();
        return within(seconds, 2, [&] {
            const std::vector<int> looked = logged("looked");
            return !looked.empty() && size_t(looked.back()) >= given;
        });
    }
    // A pad press is lost until the game has opened the pad: the tap is repeated
    // until the screen shows it.
    template <typename Tap, typename Shown>
    bool tapUntil(Tap tap, Shown shown) {
        for (int i = 0; i < 20; ++i) {
            tap();
            if (within(0.3, 20, shown)) return true;
        }
        return false;
    }
    RealGame g;

  private:
    std::filesystem::path fifo_, log_;
    int fd_ = -1;
    size_t sent_ = 0;
};

inline bool trackLineWhite(RealGame& g, int i) {
    return g.count(50, 70 + 20 * i, 160, 16, kWhite) > 0;
}
