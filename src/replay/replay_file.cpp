// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "replay/replay.h"

namespace {

// Turns a race into a checksummed string of bytes and back, and wraps a Platform to record a race
// or to play one again. encodeReplay and decodeReplay walk the same fields in the same order, so a
// change to one needs the same change in the other. While recording, keyboard bytes are held until
// a frame's pause is over, then stored with that frame's number and passed to the game; playing
// hands them over at the same point and compares car points and clock readings. In both wrappers a
// race begins when the game sets a keyboard handler and ends when it clears it.
constexpr uint8_t kMagic[8] = {'Z', 'U', 'Z', 'U', 'R', 'P', 'L', 0x1A};
constexpr uint8_t kEscMake = 1;

// The keyboard callback receives a byte and no object, so the recorder it belongs to is found
// here. This allows for one recorder at a time.
std::atomic<ReplayRecorder*> activeRecorder{nullptr};
// Set by the player's keyboard callback and acted on in ReplayPlayer::pause, where throwing can
// unwind the game.
std::atomic<bool> escHeard{false};

// Copies the bits instead of converting the value, so the double comes back exactly: 1.0 is stored
// as 0x3FF0000000000000.
uint64_t doubleBits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

double bitsDouble(uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// Wider numbers are built from narrower ones, low half first, so the bytes do not depend on the
// machine's own order: 0x1234 is written as 34 12.
class Writer {
  public:
    std::vector<uint8_t> bytes;
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    }
    void s16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    // Takes capacity + 1 bytes whatever the text, which keeps the header's size fixed. "abc" in a
    // field of 7 becomes 3, a, b, c and four zeros; a longer text is cut to the capacity.
    void text(const std::string& s, size_t capacity) {
        const size_t n = std::min(s.size(), capacity);
        u8(static_cast<uint8_t>(n));
        for (size_t i = 0; i < capacity; ++i) u8(i < n ? static_cast<uint8_t>(s[i]) : 0);
    }
};

// Reading past the end yields zeros and does not advance, so a short input is not reported here:
// decodeReplay has to compare the sizes itself.
class Reader {
  public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    uint8_t u8() { return at_ < n_ ? p_[at_++] : 0; }
    uint16_t u16() {
        // The low part is read in a statement of its own because C++ does not fix the order in
        // which the two sides of | are evaluated. u32 and u64 do the same.
        const uint16_t lo = u8();
        return static_cast<uint16_t>(lo | u8() << 8);
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | uint32_t(u16()) << 16;
    }
    uint64_t u64() {
        const uint64_t lo = u32();
        return lo | uint64_t(u32()) << 32;
    }
    int16_t s16() { return static_cast<int16_t>(u16()); }
    // False when the length byte is beyond the capacity.
    bool text(std::string& s, size_t capacity) {
        const size_t n = u8();
        s.clear();
        for (size_t i = 0; i < capacity; ++i) {
            const char c = static_cast<char>(u8());
            // Every byte of the field is consumed even when the length is too large, so the next
            // field is still read from its proper place.
            if (i < n) s.push_back(c);
        }
        return n <= capacity;
    }

  private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

}  // namespace

// The common reflected CRC-32. Passing an earlier result as crc continues it over more data, since
// the inversion at the start undoes the one at the end; with size 0 the given value comes back
// unchanged.
uint32_t crc32(const void* data, size_t size, uint32_t crc) {
    // Built once, on the first call; each entry is the effect of shifting one byte value through
    // eight steps.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::vector<uint8_t> encodeReplay(const Replay& r) {
    Writer w;
    // A key takes 5 bytes (frame and byte), a clock reading 4, a point 4, and the checksum at the
    // end 4.
    w.bytes.reserve(kReplayHeaderSize + r.keys.size() * 5 + r.clock.size() * 4 +
                    r.points.size() * 4 + 4);
    for (uint8_t b : kMagic) w.u8(b);
    w.u16(kReplayVersion);
    w.u16(r.track);
    w.text(r.stem, 15);
    w.u32(r.trackChecksum);
    w.u32(r.trackSize);
    w.u64(static_cast<uint64_t>(r.recordedAt));
    const ReplayStart& s = r.start;
    w.u64(s.random);
    w.s16(s.carFrame);
    w.s16(s.hazardFrame);
    w.u64(doubleBits(s.engineAccumulator));
    for (uint8_t c : s.hazardColours) w.u8(c);
    w.u8(s.textSize);
    w.u8(s.language);
    w.text(s.lapText, 7);
    w.s16(s.engineHz);
    w.s16(s.beepHz);
    for (const auto& lap : r.lapTimes)
        for (int16_t v : lap) w.s16(v);
    w.s16(r.topSpeed);
    // Two zero bytes that decodeReplay reads past.
    w.u16(0);
    // The frame count written is the number of points, not r.frames, so the count always matches
    // the array that follows.
    w.u32(static_cast<uint32_t>(r.points.size()));
    w.u32(static_cast<uint32_t>(r.keys.size()));
    w.u32(static_cast<uint32_t>(r.clock.size()));
    w.u32(r.screenChecksum);
    for (const ReplayKey& k : r.keys) {
        w.u32(k.frame);
        w.u8(k.byte);
    }
    for (const TimeOfDay& t : r.clock) {
        w.u8(static_cast<uint8_t>(t.hours));
        w.u8(static_cast<uint8_t>(t.minutes));
        w.u8(static_cast<uint8_t>(t.seconds));
        w.u8(static_cast<uint8_t>(t.hundredths));
    }
    for (const ReplayPoint& p : r.points) {
        w.s16(p.x);
        w.s16(p.y);
    }
    // Covers every byte before it, the magic included, so it has to be written last.
    w.u32(crc32(w.bytes.data(), w.bytes.size()));
    return std::move(w.bytes);
}

// Fills out only on success and error only on failure. Sizes and checksum are settled before the
// ranges are judged, so a damaged file is called damaged and not blamed for odd values.
bool decodeReplay(const uint8_t* data, size_t size, Replay& out, std::string& error) {
    auto fail = [&](std::string why) {
        error = std::move(why);
        return false;
    };
    // Ten bytes are the magic and the version, the least needed to tell which format this is.
    if (size < 10 || std::memcmp(data, kMagic, 8) != 0) {
        if (size >= 8 && std::memcmp(data, kMagic, 8) == 0) return fail("the replay is cut short");
        return fail("not a replay file");
    }
    Reader in(data, size);
    for (int i = 0; i < 8; ++i) in.u8();
    const uint16_t version = in.u16();
    // Tested before the header's length, so that a replay of another version is named as such even
    // if it is shorter than this header.
    if (version != kReplayVersion)
        return fail("a replay of format version " + std::to_string(version) +
                    "; this program reads version " + std::to_string(kReplayVersion));
    if (size < kReplayHeaderSize + 4) return fail("the replay is cut short");
    Replay r;
    r.track = in.u16();
    const bool stemFits = in.text(r.stem, 15);
    r.trackChecksum = in.u32();
    r.trackSize = in.u32();
    r.recordedAt = static_cast<int64_t>(in.u64());
    ReplayStart& s = r.start;
    s.random = in.u64();
    s.carFrame = in.s16();
    s.hazardFrame = in.s16();
    s.engineAccumulator = bitsDouble(in.u64());
    for (uint8_t& c : s.hazardColours) c = in.u8();
    s.textSize = in.u8();
    s.language = in.u8();
    const bool lapTextFits = in.text(s.lapText, 7);
    s.engineHz = in.s16();
    s.beepHz = in.s16();
    for (auto& lap : r.lapTimes)
        for (int16_t& v : lap) v = in.s16();
    r.topSpeed = in.s16();
    in.u16();
    const uint32_t frames = in.u32();
    const uint32_t keys = in.u32();
    const uint32_t readings = in.u32();
    r.screenChecksum = in.u32();
    if (frames > kReplayMaxFrames || keys > kReplayMaxFrames || readings > kReplayMaxFrames)
        return fail("the replay's counts are beyond any race (" + std::to_string(frames) +
                    " frames, " + std::to_string(keys) + " keyboard bytes, " +
                    std::to_string(readings) + " clock readings)");
    // Worked out in 64 bits so that large counts cannot wrap. 100 frames, 3 keys and 2 readings
    // need 15 + 8 + 400 + 4 = 427 bytes beyond the header. The size must match exactly, so the
    // loops below never run out of input.
    const uint64_t want =
        kReplayHeaderSize + uint64_t(keys) * 5 + uint64_t(readings) * 4 + uint64_t(frames) * 4 + 4;
    if (size < want)
        return fail("the replay is cut short: " + std::to_string(size) + " bytes of " +
                    std::to_string(want));
    if (size > want)
        return fail("the replay has " + std::to_string(size - want) + " bytes too many");
    // Taken straight from the last four bytes, because the reader still stands at the end of the
    // header.
    const uint32_t stored = uint32_t(data[size - 4]) | uint32_t(data[size - 3]) << 8 |
                            uint32_t(data[size - 2]) << 16 | uint32_t(data[size - 1]) << 24;
    if (crc32(data, size - 4) != stored)
        return fail("the replay is damaged: its checksum is wrong");
    if (r.track < 1 || r.track > 12)
        return fail("the replay names track " + std::to_string(r.track) + "; there are 12");
    if (!stemFits || !lapTextFits) return fail("the replay holds a text longer than its field");
    if (s.carFrame < 0 || s.carFrame > 4 || s.hazardFrame < 0 || s.hazardFrame > 3 ||
        s.textSize > 5 || s.language > 1)
        return fail("the replay's start state is out of range");
    for (uint8_t c : s.hazardColours)
        if (c > 15) return fail("the replay's start state is out of range");
    r.frames = frames;
    r.keys.resize(keys);
    // Frames count from 1 and may repeat, since several bytes can fall in one frame. The value
    // frames + 1 marks bytes handed over after the last frame, as the race ends: with 100 frames,
    // 101 is allowed and 102 is not. ReplayPlayer::deliver depends on this order.
    uint32_t last = 1;
    for (ReplayKey& k : r.keys) {
        k.frame = in.u32();
        k.byte = in.u8();
        if (k.frame < last || k.frame > frames + 1)
            return fail("the replay's keyboard bytes are out of order or beyond its frames");
        last = k.frame;
    }
    r.clock.resize(readings);
    for (TimeOfDay& t : r.clock) {
        t.hours = in.u8();
        t.minutes = in.u8();
        t.seconds = in.u8();
        t.hundredths = in.u8();
        if (t.hours > 23 || t.minutes > 59 || t.seconds > 59 || t.hundredths > 99)
            return fail("the replay holds a time of day that cannot be");
    }
    r.points.resize(frames);
    for (ReplayPoint& p : r.points) {
        p.x = in.s16();
        p.y = in.s16();
        if (p.x < 0 || p.x >= kScreenWidth || p.y < 0 || p.y >= kScreenHeight)
            return fail("the replay holds a car point off the screen");
    }
    out = std::move(r);
    return true;
}

// Draws the car as a short line centred on its point, reaching 4 pixels each way. frame counts
// from 1; one outside the stored points draws nothing.
void drawReplayCar(uint8_t* pixels, const Replay& r, uint32_t frame, uint8_t colour) {
    if (frame < 1 || frame > r.points.size()) return;
    const ReplayPoint p = r.points[frame - 1];
    // The way it was going: from the last place it stood elsewhere, a few frames back.
    double dx = 1, dy = 0;
    // Looks 4, 8, 16, 32, then 64 frames back, never before the first point: in frame 10 only 4
    // and 8 are tried. A car that stood still in all of them is drawn level, along dx = 1.
    for (uint32_t back = 4; back <= 64 && back < frame; back *= 2) {
        const ReplayPoint q = r.points[frame - 1 - back];
        if (q == p) continue;
        // The square root is correctly rounded on every machine, a maths
        // library's hypot not: the page draws the ghost as the desktop does.
        const int ex = p.x - q.x, ey = p.y - q.y;
        // Cannot be zero, as q differs from p. A move of 3 across and 4 down gives 5, so the
        // direction is 0.6, 0.8, and a car at 100,50 is drawn from 98,47 to 102,53.
        const double len = std::sqrt(double(ex * ex + ey * ey));
        dx = (p.x - q.x) / len;
        dy = (p.y - q.y) / len;
        break;
    }
    drawLineInto(pixels, static_cast<int>(std::lround(p.x - 4 * dx)),
                 static_cast<int>(std::lround(p.y - 4 * dy)),
                 static_cast<int>(std::lround(p.x + 4 * dx)),
                 static_cast<int>(std::lround(p.y + 4 * dy)), colour);
}

// --- recording ---

ReplayRecorder::ReplayRecorder(Platform& inner, ReplayHooks& hooks)
    : PlatformWrapper(inner), hooks_(hooks) {
    activeRecorder.store(this);
}

ReplayRecorder::~ReplayRecorder() {
    // A recorder destroyed in mid-race takes its callback off the keyboard first.
    if (racing_) inner_.setKeyboardHandler(nullptr);
    activeRecorder.store(nullptr);
}

// Only stores the byte. The game gets it later from deliverHeld, so that each byte falls in a
// definite frame and can be replayed there.
void ReplayRecorder::onByte(uint8_t b) {
    ReplayRecorder* r = activeRecorder.load();
    if (!r) return;
    std::lock_guard lock(r->heldMutex_);
    // A flood beyond this within one pause is lost, as a full keyboard buffer loses it.
    if (r->heldCount_ < sizeof r->held_) r->held_[r->heldCount_++] = b;
}

// Copies the held bytes under the lock and calls the game after releasing it, so the game's
// handler never runs with heldMutex_ held.
void ReplayRecorder::deliverHeld(uint32_t frame) {
    uint8_t bytes[sizeof held_];
    size_t n;
    {
        std::lock_guard lock(heldMutex_);
        n = heldCount_;
        std::memcpy(bytes, held_, n);
        heldCount_ = 0;
    }
    for (size_t i = 0; i < n; ++i) {
        current_.keys.push_back({frame, bytes[i]});
        if (game_) game_(bytes[i]);
    }
}

void ReplayRecorder::leaveGraphics() {
    hooks_.idle();
    inner_.leaveGraphics();
}

int ReplayRecorder::readKey() {
    hooks_.idle();
    return inner_.readKey();
}

void ReplayRecorder::pause(int ms) {
    // Stays set when the pause ends the game (window closed, a signal).
    interrupted_ = true;
    inner_.pause(ms);
    interrupted_ = false;
    // Only a pause of exactly kFramePause during a race counts as a frame; other pauses leave no
    // trace in the recording.
    if (!racing_ || ms != kFramePause) return;
    // The point goes in first, so the new size is this frame's number, counted from 1. The player
    // keeps the same order, point before keys.
    current_.points.push_back(hooks_.carPoint());
    deliverHeld(static_cast<uint32_t>(current_.points.size()));
}

TimeOfDay ReplayRecorder::timeOfDay() {
    const TimeOfDay t = inner_.timeOfDay();
    if (racing_) current_.clock.push_back(t);
    return t;
}

// A handler given outside a race starts one, and a null handler during a race ends it. Any other
// call only changes who receives the bytes.
void ReplayRecorder::setKeyboardHandler(KeyboardByteHandler h) {
    if (h && !racing_) {
        {
            std::lock_guard lock(heldMutex_);
            // Bytes left from before the race would otherwise be recorded in its first frame.
            heldCount_ = 0;
        }
        current_ = Replay{};
        // Reserved up front so that frames do not allocate for the first half hour.
        current_.points.reserve(1u << 19);
        current_.keys.reserve(1u << 14);
        current_.clock.reserve(64);
        current_.recordedAt = static_cast<int64_t>(std::time(nullptr));
        hooks_.raceStarted(current_);
        game_ = h;
        racing_ = true;
        // Installed last, once the recording is empty and game_ is set.
        inner_.setKeyboardHandler(onByte);
        return;
    }
    if (!h && racing_) {
        inner_.setKeyboardHandler(nullptr);
        // The callback is already off, so no more bytes can arrive. Those still held get the
        // number after the last frame, and game_ must still be set to receive them.
        deliverHeld(static_cast<uint32_t>(current_.points.size()) + 1);
        racing_ = false;
        game_ = nullptr;
        // A race cut off by a quit did not end the way its replay could.
        if (interrupted_) return;
        current_.frames = static_cast<uint32_t>(current_.points.size());
        // raceEnded can still fill in current_ before recorded is handed the finished replay.
        hooks_.raceEnded(current_);
        hooks_.recorded(current_);
        current_.points = {};
        current_.keys = {};
        return;
    }
    game_ = h;
    // During a race the recorder's own callback stays installed, and the new handler is reached
    // through game_.
    if (!racing_) inner_.setKeyboardHandler(h);
}

// --- playing ---

ReplayPlayer::ReplayPlayer(Platform& inner, const Replay& replay, ReplayHooks& hooks)
    : PlatformWrapper(inner),
      replay_(replay),
      hooks_(hooks),
      deriving_(replay.points.size() != replay.frames) {
    // The flag is shared by all players, so an Esc heard by an earlier one must not end this one.
    escHeard.store(false);
    // A replay whose points do not match its frame count has nothing to compare with; the car's
    // points are collected instead.
    if (deriving_) derived_.reserve(replay.frames);
}

ReplayPlayer::~ReplayPlayer() {
    if (racing_) inner_.setKeyboardHandler(nullptr);
}

// Other keys pressed during playback are ignored; the game is driven by the recorded bytes alone.
void ReplayPlayer::onByte(uint8_t b) {
    if (b == kEscMake) escHeard.store(true);
}

// nextKey_ only moves forward, so each byte is delivered once, in recorded order, even if it was
// due in an earlier frame.
void ReplayPlayer::deliver(uint32_t upTo) {
    while (nextKey_ < replay_.keys.size() && replay_.keys[nextKey_].frame <= upTo) {
        if (game_) game_(replay_.keys[nextKey_].byte);
        ++nextKey_;
    }
}

void ReplayPlayer::pause(int ms) {
    // Asked before and after the wait, so an Esc pressed earlier skips the wait and one pressed
    // during it stops the game before the frame is counted.
    if (escHeard.load()) throw QuitGame{};
    inner_.pause(ms);
    if (escHeard.load()) throw QuitGame{};
    if (!racing_ || ms != kFramePause) return;
    ++frame_;
    // Ends a race that outlasts its recording, and keeps the index below within the points: with
    // 100 frames, the 101st frame pause throws.
    if (frame_ > replay_.frames) throw RanOver{};
    const ReplayPoint p = hooks_.carPoint();
    // When comparing, the count is 0 only at the first mismatch, so firstPointDiff_ keeps that
    // frame while later ones just add to the count.
    if (deriving_)
        derived_.push_back(p);
    else if (!(p == replay_.points[frame_ - 1]) && pointDiffs_++ == 0)
        firstPointDiff_ = frame_;
    deliver(frame_);
    if (onFrame) onFrame(frame_);
}

// During a race the recorded readings are returned in order. Once they run out the real clock
// answers, and the surplus is counted for differences.
TimeOfDay ReplayPlayer::timeOfDay() {
    if (racing_ && nextReading_ < replay_.clock.size()) return replay_.clock[nextReading_++];
    if (racing_) ++extraReadings_;
    return inner_.timeOfDay();
}

void ReplayPlayer::setKeyboardHandler(KeyboardByteHandler h) {
    if (h && !racing_) {
        game_ = h;
        racing_ = true;
        escHeard.store(false);
        inner_.setKeyboardHandler(onByte);
        return;
    }
    if (!h && racing_) {
        // Delivers what was recorded after the last frame, along with anything left over if the
        // race ended early. It must come before game_ is cleared.
        deliver(replay_.frames + 1);
        inner_.setKeyboardHandler(nullptr);
        racing_ = false;
        game_ = nullptr;
        return;
    }
    // Unlike the recorder, this does not pass the handler on to the inner platform.
    game_ = h;
}

// An empty result means the race matched. Both the readings served and the surplus count: 2
// recorded and 3 asked for gives 2 + 1 against 2. Readings never asked for are a difference too.
std::vector<std::string> ReplayPlayer::differences() const {
    std::vector<std::string> d;
    if (frame_ != replay_.frames)
        d.push_back("the race ran " + std::to_string(frame_) + " frames, the recording " +
                    std::to_string(replay_.frames));
    if (pointDiffs_ > 0)
        d.push_back("the car's point differs in " + std::to_string(pointDiffs_) +
                    " frames, first in frame " + std::to_string(firstPointDiff_));
    if (extraReadings_ > 0 || nextReading_ != replay_.clock.size())
        d.push_back("the race read the clock " + std::to_string(nextReading_ + extraReadings_) +
                    " times, the recording " + std::to_string(replay_.clock.size()));
    return d;
}
