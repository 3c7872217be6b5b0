// SPDX-License-Identifier: GPL-3.0-or-later
// What the board believes of a replay: the autopilot's race on every course, and
// one replay for each way of breaking a rule.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "board_fixture.h"
#include "common/child_process.h"
#include "fuzz/board_fuzz_body.h"

namespace {

Verdict judge(const std::vector<uint8_t>& bytes) {
    HeadlessPlatform quiet;
    return verifyReplay(bytes.data(), bytes.size(), shippedCourses(), quiet);
}

int32_t total(const int16_t t[4]) {
    return int32_t(t[0]) * 360000 + int32_t(t[1]) * 6000 + int32_t(t[2]) * 100 + t[3];
}

class EveryCourse : public ::testing::TestWithParam<int> {};

TEST_P(EveryCourse, TheAutopilotsRaceIsBelieved) {
    const int track = GetParam();
    const Replay& r = autopilotRace(track);
    ASSERT_GT(total(r.lapTimes[2]), 0) << "three laps driven";
    const Verdict v = judge(autopilotBytes(track));
    EXPECT_TRUE(v.believed) << v.error;
    EXPECT_EQ(v.course, track);
    EXPECT_EQ(v.hundredths, replayBestLap(r));
    EXPECT_EQ(v.topSpeed, r.topSpeed);
}

INSTANTIATE_TEST_SUITE_P(Courses, EveryCourse, ::testing::Range(1, 13), [](const auto& info) {
    return std::string(TrackCatalogue[info.param].stem);
});

struct Broken {
    const char* name;
    // Turns the autopilot's race on OVAL-1 into the replay to judge.
    std::function<std::vector<uint8_t>(Replay)> make;
    const char* because;  // a part of the sentence given
};

class BrokenReplay : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenReplay, IsNotBelieved) {
    const Verdict v = judge(GetParam().make(autopilotRace(1)));
    EXPECT_FALSE(v.believed);
    EXPECT_NE(v.error.find(GetParam().because), std::string::npos) << v.error;
}

// The readings of a race: the start, then each lap's end and the next lap's start.
constexpr size_t kLap2End = 3;

const Broken kBroken[] = {
    {"AnotherCourse",
     [](Replay r) {
         r.trackChecksum ^= 1;
         return encodeReplay(r);
     },
     "driven on another oval.trk"},
    {"StemOfAnotherTrack",
     [](Replay r) {
         r.stem = "star";
         return encodeReplay(r);
     },
     "track 1 is oval, not star"},
    {"KeyByteEdited",
     [](Replay r) {
         // The first make of accelerate becomes one of brake.
         for (ReplayKey& k : r.keys)
             if (k.byte == 72) {
                 k.byte = 80;
                 break;
             }
         return encodeReplay(r);
     },
     "does not come out as recorded"},
    {"LapTimeEdited",
     [](Replay r) {
         r.lapTimes[1][3] -= 20;
         if (r.lapTimes[1][3] < 0) {
             r.lapTimes[1][3] += 100;
             r.lapTimes[1][2] -= 1;
         }
         return encodeReplay(r);
     },
     "lap 2 took another time"},
    {"ClockEditedScreenMended",
     [](Replay r) {
         // Lap 2 ends a second earlier, and every reading after it with it.
         for (size_t i = kLap2End; i < r.clock.size(); ++i) shiftReading(r.clock[i], -100);
         return mended(r);
     },
     "lap 2 took 5.33 s by its clock, but its 2094 frames take at least 6.332 s"},
    {"NoLapFinished", [](Replay) { return encodeReplay(recordRace(1, 40)); },
     "holds no finished lap"},
    {"CutShort",
     [](Replay r) {
         std::vector<uint8_t> b = encodeReplay(r);
         b.resize(b.size() - 1);
         return b;
     },
     "cut short"},
    {"Damaged",
     [](Replay r) {
         std::vector<uint8_t> b = encodeReplay(r);
         b[200] ^= 0x40;
         return b;
     },
     "checksum is wrong"},
};

INSTANTIATE_TEST_SUITE_P(Rules, BrokenReplay, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

// A slower clock only makes a lap longer: believed, and timed as driven.
TEST(Clock, ALapMadeLongerIsBelievedWithItsLongerTime) {
    Replay r = autopilotRace(1);
    for (size_t i = kLap2End; i < r.clock.size(); ++i) shiftReading(r.clock[i], 250);
    const std::vector<uint8_t> bytes = mended(r);
    Replay again;
    std::string error;
    ASSERT_TRUE(decodeReplay(bytes.data(), bytes.size(), again, error)) << error;
    ASSERT_EQ(total(again.lapTimes[1]), total(autopilotRace(1).lapTimes[1]) + 250);
    const Verdict v = judge(bytes);
    EXPECT_TRUE(v.believed) << v.error;
    EXPECT_EQ(v.hundredths, replayBestLap(again));
}

struct Floor {
    int lap;
    uint32_t frames;
    int32_t hundredths;
    bool agrees;
};

// 3 ms a frame, the lap beep's 50 ms after the first lap, one hundredth of
// resolution and not a millisecond more.
TEST(Clock, ALapIsNoShorterThanItsFrames) {
    const Floor cases[] = {
        {1, 100, 30, true},   {1, 100, 29, false},   {1, 99, 29, true}, {1, 100, 28, false},
        {2, 100, 35, true},   {2, 100, 34, false},   {2, 99, 34, true}, {2, 100, 30, false},
        {3, 2094, 633, true}, {3, 2094, 632, false},
    };
    for (const Floor& c : cases)
        EXPECT_EQ(clockAgrees(c.hundredths, lapFloorMs(c.lap, c.frames)), c.agrees)
            << "lap " << c.lap << ", " << c.frames << " frames, " << c.hundredths << " hundredths";
}

// A verifier that crashed or was cut off part-way says nothing of the lap.
TEST(Verifier, AVerdictIsReadBackOnlyWhole) {
    Verdict yes;
    yes.believed = true;
    yes.course = 7;
    yes.hundredths = 1234;
    yes.topSpeed = 211;
    const Verdict back = verdictFromLine(verdictLine(yes));
    EXPECT_TRUE(back.believed);
    EXPECT_EQ(back.course, 7);
    EXPECT_EQ(back.hundredths, 1234);
    EXPECT_EQ(back.topSpeed, 211);
    Verdict no;
    no.error = "lap 2 took\n0.10 s";
    EXPECT_EQ(verdictFromLine(verdictLine(no)).error, "lap 2 took 0.10 s");
    const char* broken[] = {"",
                            "1",
                            "1 7 1234",
                            "1 7 1234 211",
                            "1 7 1234\n",
                            "1 13 1234 211\n",
                            "1 7 0 211\n",
                            "1 7 1234 211\nmore",
                            "2 7\n",
                            "0 \n"};
    for (const char* line : broken) {
        const Verdict v = verdictFromLine(line);
        EXPECT_FALSE(v.believed) << line;
        EXPECT_EQ(v.error, "the race cannot be run again") << line;
    }
}

// The board's own program in its private mode judges as the board does in
// itself, and judges for no process but its parent.
TEST(Verifier, AFreshProcessJudgesAsTheBoardDoes) {
    Replay edited = autopilotRace(3);
    edited.keys[edited.keys.size() / 2].byte ^= 0x01;
    for (const std::vector<uint8_t>& bytes : {autopilotBytes(3), encodeReplay(edited)}) {
        const Verdict here = judge(bytes);
        const Verdict there = verifyInProcess(bytes, ZUZU_BOARD_BINARY, shippedCourses(), 120);
        EXPECT_EQ(there.believed, here.believed);
        EXPECT_EQ(there.error, here.error);
        EXPECT_EQ(there.course, here.course);
        EXPECT_EQ(there.hundredths, here.hundredths);
        EXPECT_EQ(there.topSpeed, here.topSpeed);
        EXPECT_FALSE(there.late);
    }
    const std::vector<uint8_t> bytes = autopilotBytes(3);
    const std::string input(bytes.begin(), bytes.end());
    std::vector<std::string> argv = verifierCommand(shippedCourses());
    argv[2] = "1";  // a parent it does not have
    ChildRun r = runChild(ZUZU_BOARD_BINARY, argv, input);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "");
    argv.pop_back();  // not a command line of the board's
    r = runChild(ZUZU_BOARD_BINARY, argv, input);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.output, "");
}

void expectSameVerdict(const Verdict& there, const Verdict& here, const std::string& what) {
    EXPECT_EQ(there.believed, here.believed) << what;
    EXPECT_EQ(there.error, here.error) << what;
    EXPECT_EQ(there.course, here.course) << what;
    EXPECT_EQ(there.hundredths, here.hundredths) << what;
    EXPECT_EQ(there.topSpeed, here.topSpeed) << what;
    EXPECT_FALSE(there.late) << what;
}

// A verifier is kept from race to race: nothing a race leaves behind, believed
// or refused, part-way or whole, changes the verdict on the next. Every broken
// replay is followed by every course's race, in one process.
TEST(Verifier, OneProcessJudgesRaceAfterRaceAsTheBoardDoesInItself) {
    Verifier verifier(ZUZU_BOARD_BINARY, shippedCourses());
    pid_t process = -1;
    for (const Broken& b : kBroken) {
        const std::vector<uint8_t> broken = b.make(autopilotRace(1));
        expectSameVerdict(verifier.verify(broken, 120), judge(broken), b.name);
        if (process < 0) process = verifier.process();
        for (int t = 1; t <= kTrackCount; ++t)
            expectSameVerdict(verifier.verify(autopilotBytes(t), 120), judge(autopilotBytes(t)),
                              std::string(b.name) + ", then course " + std::to_string(t));
    }
    EXPECT_GT(process, 0);
    EXPECT_EQ(verifier.process(), process) << "one process throughout";
    // One that is ended under it is started again for the next race.
    kill(process, SIGKILL);
    expectSameVerdict(verifier.verify(autopilotBytes(2), 120), judge(autopilotBytes(2)),
                      "after its verifier was killed");
    EXPECT_NE(verifier.process(), process);
}

// What kill -9 leaves behind is removed by the next board; nothing else is.
TEST(CourseCopies, OnlyThoseOfEndedBoardsAreRemoved) {
    char tmpl[] = "/tmp/zuzu-board-test-XXXXXX";
    const std::filesystem::path tmp = mkdtemp(tmpl);
    auto copy = [&](const std::string& name, bool withLock, const char* stranger) {
        const auto dir = tmp / name;
        std::filesystem::create_directory(dir);
        for (int t = 1; t <= 3; ++t) std::ofstream(dir / trackFileName(t)) << "course";
        if (withLock) std::ofstream(dir / ".lock");
        if (stranger) std::ofstream(dir / stranger) << "mine";
        return dir;
    };
    const auto ended = copy("zuzu-board-courses-ended1", true, nullptr);
    const auto ended2 = copy("zuzu-board-courses-ended2", true, nullptr);
    const auto running = copy("zuzu-board-courses-running", true, nullptr);
    const auto noLock = copy("zuzu-board-courses-nolock", false, nullptr);
    const auto someone = copy("zuzu-board-courses-other", true, "notes.txt");
    const auto unlike = copy("zuzu-board-elsewhere", true, nullptr);
    const int held = open((running / ".lock").c_str(), O_RDWR);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    EXPECT_EQ(removeStaleCourseCopies(tmp), 2);
    EXPECT_FALSE(std::filesystem::exists(ended));
    EXPECT_FALSE(std::filesystem::exists(ended2));
    for (const auto& kept : {running, noLock, someone, unlike}) {
        EXPECT_TRUE(std::filesystem::exists(kept / trackFileName(1))) << kept;
    }
    EXPECT_TRUE(std::filesystem::exists(someone / "notes.txt"));
    close(held);
    EXPECT_EQ(removeStaleCourseCopies(tmp), 1) << "the board holding it has ended";
    std::filesystem::remove_all(tmp);
}

// Boards that start at once each sweep away what ended boards left: none may
// take another's copy while it is being made.
TEST(CourseCopies, BoardsStartingAtOnceKeepTheirOwn) {
    char tmpl[] = "/tmp/zuzu-board-test-XXXXXX";
    const std::string tmp = mkdtemp(tmpl);
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    std::atomic<int> failed{0};
    std::string firstError;
    std::mutex errorMutex;
    std::vector<std::thread> boards;
    for (int b = 0; b < 8; ++b)
        boards.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                BoardCourses c;
                std::string error;
                if (!loadBoardCourses(gameDir(), c, error) ||
                    !std::filesystem::exists(c.dir + "/" + trackFileName(12))) {
                    std::lock_guard lock(errorMutex);
                    if (failed++ == 0) firstError = error;
                }
            }
        });
    for (std::thread& t : boards) t.join();
    if (before)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(failed.load(), 0) << firstError;
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "every copy removed with its board";
    std::filesystem::remove_all(tmp);
}

// Every earlier finding of the board's fuzzer, and its seeds, read again.
TEST(Fuzz, EveryBoardRegressionStillPasses) {
    const auto dir = std::filesystem::path(ZUZU_SOURCE_DIR) / "tests/fuzz/regressions/board";
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::vector<uint8_t> bytes = [&] {
            std::ifstream in(e.path(), std::ios::binary);
            return std::vector<uint8_t>{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
        }();
        fuzzBoard(bytes.data(), bytes.size(), shippedCourses());
        ++files;
    }
    EXPECT_GT(files, 0);
}

}  // namespace
