// SPDX-License-Identifier: GPL-3.0-or-later
// A headless game for tests: fresh game state, a temporary working directory and
// the headless backend installed as the platform.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"

class HeadlessGame : public ::testing::Test {
  protected:
    void SetUp() override {
        resetGameState();
        setPlatform(&headless);
        char tmpl[] = "/tmp/zuzu-test-XXXXXX";
        dir = mkdtemp(tmpl);
        oldDir = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        std::filesystem::current_path(oldDir);
        std::filesystem::remove_all(dir);
        setPlatform(nullptr);
    }

    // Runs the whole program until it exits or the key script runs out.
    // Returns the exit code, -1 when the script ran out, -2 when the run went past
    // the twin's limits (a failure, with `seen()` telling how far it got).
    int play(std::vector<std::string> args = {}) {
        std::vector<const char*> argv{"zuzu"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        try {
            return runGame(static_cast<int>(argv.size()), argv.data());
        } catch (const ScriptEnded&) {
            return -1;
        } catch (const RunawayGame& r) {
            ADD_FAILURE() << "the game ran away: " << r.what << "; " << seen();
            return -2;
        }
    }

    // What a runaway run had got to; tests that watch a race say more.
    std::function<std::string()> seen = [] { return std::string("no more known"); };

    static std::vector<uint8_t> readFile(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    HeadlessPlatform headless;
    std::filesystem::path dir, oldDir;
};
