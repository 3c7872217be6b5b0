// SPDX-License-Identifier: GPL-3.0-or-later
// A replay: one race as what went into it (the keyboard's bytes with the frame
// each reached the game in, every reading of the time of day, the state the race
// started from) and what came of it (the car's screen point in every frame, the
// lap times), so that running the same inputs again must give the same race.
//
// A replay is a Platform that wraps another. While recording it passes every
// service through and notes the inputs; while playing it supplies them. The
// game never knows. A frame is one 3 ms pause while a keyboard handler is in.
//
// The file, version 1. Numbers are little-endian, unsigned unless marked (s).
//
//   offset  size  content
//   0       8     "ZUZURPL" and byte 0x1A
//   8       2     format version, 1
//   10      2     track number, 1..12
//   12      16    track stem: length byte 0..15, then 15 bytes (unused ones 0)
//   28      4     CRC-32 of the track file the race was driven on
//   32      4     size of that track file in bytes
//   36      8     (s) when the race was recorded, seconds since 1970-01-01 UTC
//   44      8     random generator's state at the start of the race
//   52      2     (s) carFrame at the start, 0..4
//   54      2     (s) hazardFrame at the start, 0..3
//   56      8     engineAccumulator at the start, an IEEE 754 double
//   64      6     colours of the six hazard slots at the start, 0..15
//   70      1     text magnification at the start, 0..5
//   71      1     the language the race's texts were drawn in: 0 Finnish, 1 English
//                 (the dashboard's labels are on the last screen)
//   72      8     lap number text the race before left: length 0..7, 7 bytes
//   80      2     (s) engine tone in Hz (40 with sound effects, 0 without)
//   82      2     (s) lap beep in Hz (200 with sound effects, 0 without)
//   84      24    (s) lap times 1..3: hours, minutes, seconds, hundredths
//   108     2     (s) top speed, km/h
//   110     2     0
//   112     4     F: number of frames
//   116     4     K: number of keyboard bytes
//   120     4     C: number of time-of-day readings
//   124     4     CRC-32 of the screen's 640 x 480 palette indices after the last frame
//   128     5 K   keyboard bytes in order: frame (4), byte (1). A byte with frame n
//                 reached the game at the end of frame n's pause (frames count
//                 from 1); frame F + 1 means after the last frame
//   ...     4 C   readings in order: hours, minutes, seconds, hundredths, 1 byte each
//   ...     4 F   car's screen point after each frame's pause: (s) x, (s) y
//   end-4   4     CRC-32 of every byte before it
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/child_process.h"
#include "platform/platform.h"

constexpr uint16_t kReplayVersion = 1;
// The race's pause that makes a frame, in ms.
constexpr int kFramePause = 3;
constexpr size_t kReplayHeaderSize = 128;
// Some 14 hours of racing; anything longer is not a file we wrote.
constexpr uint32_t kReplayMaxFrames = 1u << 24;
// The largest file a race can make: every count at its most.
constexpr uint64_t kReplayMaxFileSize =
    kReplayHeaderSize + uint64_t(kReplayMaxFrames) * (5 + 4 + 4) + 4;

struct ReplayPoint {
    int16_t x, y;
    bool operator==(const ReplayPoint&) const = default;
};

struct ReplayKey {
    uint32_t frame;
    uint8_t byte;
    bool operator==(const ReplayKey&) const = default;
};

// What a race inherits from the races before it and from the session.
struct ReplayStart {
    uint64_t random = 0;
    int16_t carFrame = 0;
    int16_t hazardFrame = 0;
    double engineAccumulator = 0;
    uint8_t hazardColours[6] = {};
    uint8_t textSize = 0;
    uint8_t language = 0;  // 0 Finnish, 1 English
    std::string lapText;   // at most 7 bytes
    int16_t engineHz = 0;
    int16_t beepHz = 0;
};

struct Replay {
    uint16_t track = 0;
    std::string stem;  // at most 15 bytes
    uint32_t trackChecksum = 0;
    uint32_t trackSize = 0;
    int64_t recordedAt = 0;
    ReplayStart start;
    int16_t lapTimes[3][4] = {};
    int16_t topSpeed = 0;
    uint32_t frames = 0;
    uint32_t screenChecksum = 0;
    std::vector<ReplayKey> keys;
    std::vector<TimeOfDay> clock;
    std::vector<ReplayPoint> points;  // one per frame
};

uint32_t crc32(const void* data, size_t size, uint32_t crc = 0);

std::vector<uint8_t> encodeReplay(const Replay& r);
// False with a sentence in `error` for anything but a whole, sound version-1 file.
bool decodeReplay(const uint8_t* data, size_t size, Replay& out, std::string& error);

// A race as a link: the replay's inputs and outcome, with no car points (running
// the race again gives them back), packed into text that a chat or an address
// bar carries whole. The text is base64url (A-Z a-z 0-9 - _, no padding, the
// bits after the last byte 0) of these bytes; "var" is a LEB128 number (seven
// bits a byte, lowest first), "svar" one with its sign in the lowest bit
// (zigzag), fixed-size numbers little-endian:
//
//   1     version, 1
//   1     track number, 1..12 (the stem is the catalogue's)
//   4     CRC-32 of the track file; var: its size in bytes
//   svar  when the race was recorded, seconds since 1970-01-01 UTC
//   8     random generator's state at the start
//   1     carFrame x 4 + hazardFrame, plus 0x80 when 8 bytes of the engine
//         accumulator follow (it is 0.0 otherwise)
//   3     the six hazard slots' colours, two a byte, the first in the low half
//   1     text magnification, plus the lap text's length x 16, plus 0x80 for a
//         race in English; the lap text's bytes follow
//   svar  engine tone, lap beep (Hz)
//   svar  x 12: lap times 1..3, hours, minutes, seconds, hundredths
//   svar  top speed; var: F, the frames; 4: CRC-32 of the last screen
//   var   C, the clock readings; C x svar: each reading in hundredths of the
//         day less the one before (the first less 0)
//   var   K, the keyboard bytes; then the bytes and their frames, range-coded
//         (below) to the end
//   4     CRC-32 of every byte before it
//
// The keyboard bytes are tokens: 0xE0 and the byte after it in the same frame
// are one (a grey key), any other byte one on its own. An adaptive binary range
// coder (eleven-bit odds, each moved a 32nd of the way to what came) tells, for
// each token, its number in the order tokens first appeared (six bits, the
// odds learnt apart after each token number; 63 is a new token, whose nine
// bits, 0x100 for 0xE0 and the byte, follow at even odds) and the frames since
// the token before (the first: since frame 1) plus one, as its bit length (six
// bits, learnt apart per token and by whether it repeats the token before, so a
// held key's repeats cost little) and the bits under its highest: the top three
// learnt per length, the rest at even odds. The coder ends with five bytes of
// its low end, as LZMA's does.
//
// One race has one link: a link whose bytes decode to a race that would be
// written otherwise is refused, so a link read back gives the same link.
//
// The race as a link's text, without an address before it.
std::string encodeReplayLink(const Replay& r);
// The text of a link, from "…#r=TEXT", "r=TEXT" or TEXT, spaces around it cut.
std::string_view replayLinkText(std::string_view link);
// False with a sentence in `error` for anything but a whole, sound link. The
// replay has no points (`frames` says how many it will have).
bool decodeReplayLink(std::string_view link, Replay& out, std::string& error);

// The replay's car in one frame (from 1) as a line of the car's length along the
// way it was going, drawn into a 640 x 480 picture of palette indices; nothing
// outside the race's frames.
void drawReplayCar(uint8_t* pixels, const Replay& r, uint32_t frame, uint8_t colour);
// Every ghost's colour, dark grey: dim beside the white car.
constexpr uint8_t kGhostColour = 8;

// What the wrappers read from the game above them.
class ReplayHooks {
  public:
    virtual ~ReplayHooks() = default;
    // When a race begins (its keyboard handler goes in): the track and start state.
    virtual void raceStarted(Replay& r) = 0;
    // At each frame's pause.
    virtual ReplayPoint carPoint() = 0;
    // When the race's loop has ended (the handler comes out): lap times, top speed,
    // the screen's checksum.
    virtual void raceEnded(Replay& r) = 0;
    // A race recorded whole.
    virtual void recorded(const Replay&) {}
    // Whenever the game is about to wait for a key, and when it leaves graphics.
    virtual void idle() {}
};

// Passes every service through to another platform.
class PlatformWrapper : public Platform {
  public:
    explicit PlatformWrapper(Platform& inner) : inner_(inner) {}
    void enterGraphics() override { inner_.enterGraphics(); }
    void leaveGraphics() override { inner_.leaveGraphics(); }
    bool inGraphics() const override { return inner_.inGraphics(); }
    int readKey() override { return inner_.readKey(); }
    void setKeyAnswers(int yes, int no) override { inner_.setKeyAnswers(yes, no); }
    void pause(int ms) override { inner_.pause(ms); }
    TimeOfDay timeOfDay() override { return inner_.timeOfDay(); }
    void toneOn(int hz) override { inner_.toneOn(hz); }
    void toneOff() override { inner_.toneOff(); }
    void setKeyboardHandler(KeyboardByteHandler h) override { inner_.setKeyboardHandler(h); }
    KeyboardByteHandler keyboardHandler() const override { return inner_.keyboardHandler(); }
    void setPauseWarmer(void (*warm)()) override { inner_.setPauseWarmer(warm); }
    void terminalWriteLine(std::string_view s) override { inner_.terminalWriteLine(s); }
    void terminalSetColour(int colour) override { inner_.terminalSetColour(colour); }
    void terminalClear() override { inner_.terminalClear(); }

  protected:
    Platform& inner_;
};

// Records every race. Keyboard bytes, which the inner platform may send from
// another thread at any moment, are held back to the end of the next frame's
// pause, so that the frame they count in is the frame they were seen in. One
// recorder at a time.
class ReplayRecorder : public PlatformWrapper {
  public:
    ReplayRecorder(Platform& inner, ReplayHooks& hooks);
    ~ReplayRecorder() override;

    void leaveGraphics() override;
    int readKey() override;
    void pause(int ms) override;
    TimeOfDay timeOfDay() override;
    void setKeyboardHandler(KeyboardByteHandler h) override;
    KeyboardByteHandler keyboardHandler() const override { return game_; }

    bool racing() const { return racing_; }
    // Frames of the race so far; 0 outside races.
    uint32_t frame() const { return racing_ ? static_cast<uint32_t>(current_.points.size()) : 0; }

  private:
    static void onByte(uint8_t b);
    void deliverHeld(uint32_t frame);

    ReplayHooks& hooks_;
    Replay current_;
    bool racing_ = false;
    bool interrupted_ = false;
    KeyboardByteHandler game_ = nullptr;

    std::mutex heldMutex_;
    uint8_t held_[1024];
    size_t heldCount_ = 0;
};

// Plays a replay's race: the recorded keyboard bytes at their frames and the
// recorded clock, whatever the inner platform's keyboard and clock say; only a
// press of Esc there is heard, and ends the playing with QuitGame. Whatever
// differs from the recording is noted.
class ReplayPlayer : public PlatformWrapper {
  public:
    // Thrown from a pause once the race has run past its recorded frames.
    struct RanOver {};

    ReplayPlayer(Platform& inner, const Replay& replay, ReplayHooks& hooks);
    ~ReplayPlayer() override;

    void pause(int ms) override;
    TimeOfDay timeOfDay() override;
    void setKeyboardHandler(KeyboardByteHandler h) override;
    KeyboardByteHandler keyboardHandler() const override { return game_; }

    // After each frame's pause, with the frame's number (from 1).
    std::function<void(uint32_t)> onFrame;

    uint32_t frames() const { return frame_; }
    // A replay without its car points (from a link) gets them from the race:
    // they are noted here, frame by frame, and only the rest is compared.
    const std::vector<ReplayPoint>& derivedPoints() const { return derived_; }
    // Sentences about what differed, the first of each kind.
    std::vector<std::string> differences() const;

  private:
    static void onByte(uint8_t b);
    void deliver(uint32_t upTo);

    const Replay& replay_;
    ReplayHooks& hooks_;
    KeyboardByteHandler game_ = nullptr;
    bool racing_ = false;
    uint32_t frame_ = 0;
    size_t nextKey_ = 0;
    size_t nextReading_ = 0;
    uint32_t firstPointDiff_ = 0;
    uint32_t pointDiffs_ = 0;
    size_t extraReadings_ = 0;
    bool deriving_;
    std::vector<ReplayPoint> derived_;
};

// What a replay takes from the race and gives back to it: the start state a race
// inherits, the car's point in each frame, the lap times.

// CRC-32 and size of a file, read whole; false when it cannot be read.
bool fileChecksum(std::string_view name, uint32_t& crc, uint32_t& size);

class RaceReplayHooks : public ReplayHooks {
  public:
    RaceReplayHooks();
    void raceStarted(Replay& r) override;
    ReplayPoint carPoint() override;
    void raceEnded(Replay& r) override;

  private:
    // The lap text the race before left on the dashboard: the next race's
    // setup erases it, before the recorder can see it.
    std::string lapTextBefore_;
};

// Puts back what the replayed race inherited, before its setup runs.
void applyReplayStart(const Replay& r);

// Which races the game keeps as replays, in its working directory beside the
// score files: the race that set a track's best lap (the table's first row) as
// <stem>.rpl, and the session's most recent race as last.rpl. The original's
// files stay as they are; these are extra files that it never reads.

constexpr std::string_view kLastReplayName = "last.rpl";

std::string replayFileName(int track);  // "<stem>.rpl"

// Writes the replay as safely as a score file is written. False when nothing was.
bool keepReplay(std::string_view name, const Replay& r);

class ReplayKeeper : public RaceReplayHooks {
  public:
    void raceStarted(Replay& r) override;
    void recorded(const Replay& r) override;
    // The best lap is known to hold the table's first row only once the score
    // file has been written, after the name entry: looked for whenever the game
    // waits for a key again.
    void idle() override;

    // The ghost: the car of the race that holds the track's best lap, drawn
    // frame by frame beside the player's, in a dim colour.
    void setGhost(bool on) { ghostOn_ = on; }
    // A ghost from elsewhere (the world board's record), asked for first when a
    // race starts, with the race as it starts; one that gives none leaves the
    // ghost to the course's record race kept here.
    using GhostSource = std::function<std::optional<Replay>(const Replay& race)>;
    void setGhostSource(GhostSource source) { ghostSource_ = std::move(source); }
    // Draws it into a copy of the screen about to be presented; never into the
    // screen itself, which the race reads its terrain from.
    void drawGhost(uint8_t* pixels, uint32_t frame) const;

  private:
    bool ghostOn_ = false;
    GhostSource ghostSource_;
    std::optional<Replay> ghost_;
    std::optional<Replay> candidate_;
    int32_t candidateLap_ = 0;
};

// The smallest positive lap of the replay's three; 0 when none is.
int32_t replayBestLap(const Replay& r);

// --- running a replay again ---

// Puts every piece of game and platform state back to what it is at program start.
void resetGameState();

// Reads and decodes a replay file; false with a sentence in `error`. A folder, a
// FIFO, a device and a file larger than any race makes are refused unread.
// With `bytes`, the file as it was read, for a tool that sends or encodes it whole.
bool loadReplayFile(const std::string& path, Replay& r, std::string& error,
                    std::vector<uint8_t>* bytes = nullptr);
// Whether the replay's track stem is its track number's; false with a sentence.
bool replayNamesItsTrack(const Replay& r, std::string& error);

// Where a replay's course is looked for, in this order: the replay's own folder,
// the current one, then the folders `more` names (an empty one stands for none).
std::vector<std::string> replayTrackFolders(const std::string& replayPath,
                                            const std::vector<std::string>& more = {});

// The first of those folders holding the replay's track file as it was when the
// race was driven. Empty, with a sentence in `error`, when the file is missing
// or has changed.
std::string findReplayTrack(const Replay& r, const std::string& replayPath, std::string& error,
                            const std::vector<std::string>& more = {});

struct ReplayRunOptions {
    // After each frame's pause, with the frame's number (from 1).
    std::function<void(uint32_t frame)> onFrame;
    // Shows the results screen after the race, as the game does.
    bool showResults = false;
    // For a replay without car points (from a link): where the race's go.
    std::vector<ReplayPoint>* points = nullptr;
};

// Runs the race with `inner` underneath (headless for a check, the window to
// watch it) from the track file in trackDir. Returns what differed from the
// recording: nothing when every frame's car point, every clock reading and
// every lap time came out the same.
std::vector<std::string> runReplay(const Replay& r, const std::string& trackDir, Platform& inner,
                                   const ReplayRunOptions& options = {});

// --- checking a replay in a process of its own ---

// The check zuzu-replay check makes, of a replay file's bytes against the bytes
// of the course file it names: the replay decodes and names its course, was
// driven on this very file (CRC-32 and size), and running it again on `quiet`
// gives every frame's car point, clock reading, lap time, top speed and last
// screen as recorded. Empty when it passes, else the sentence of what failed
// first. It runs on the game's global state: in a process of its own.
std::string checkReplayBytes(const std::vector<uint8_t>& replay, const std::vector<uint8_t>& course,
                             Platform& quiet);

// argv[0] of the game's own program executed again to make that check: a mode
// no player meets, and no argument of the game's own changes its meaning. The
// parent's pid is its one argument; the course file's size (4 bytes, little
// endian), the course and the replay come on standard input, and "same" or
// "differs", a tab and the sentence go out on standard output.
constexpr std::string_view kReplayCheckMode = "zuzu:check-replay";
bool isReplayCheckChild(int argc, const char* const* argv);
// The child's whole life: 0 when the replay passed, 1 when not, 2 on bad input.
int runReplayCheckChild(int argc, const char* const* argv, Platform& quiet);

struct ReplayCheck {
    bool passed = false;
    // The check ran to its verdict: a replay that did not pass failed it, rather
    // than went unchecked (a program that could not start, a time run out).
    bool judged = false;
    std::string why;  // when not passed
};

// Executes `program` (the game's, or one built on the same code) in the mode
// above and waits for its verdict within `options.budget`.
ReplayCheck checkReplayApart(const std::string& program, const std::vector<uint8_t>& replay,
                             const std::vector<uint8_t>& course, const ChildOptions& options = {});
