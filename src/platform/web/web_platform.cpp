// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/web/web_platform.h"

#include <emscripten.h>
#include <emscripten/html5.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "pc/scancodes.h"
#include "platform/platform.h"
#include "platform/present.h"
#include "platform/web/dom_codes.h"
#include "platform/web/web_pad.h"

// web_platform.js
extern "C" {
void zuzu_web_load_files(const char* dir);  // waits for IndexedDB
void zuzu_web_wait_frame();                 // waits for the next animation frame
void zuzu_web_file_replaced();              // keeps the files in IndexedDB
void zuzu_web_present(const uint32_t* rgba);
void zuzu_web_graphics(int on);
void zuzu_web_toggle_fullscreen();
int zuzu_web_fullscreen();
void zuzu_web_text_line(const char* utf8);
void zuzu_web_text_colour(int colour);
void zuzu_web_text_clear();
void zuzu_web_tone(int hz, double gameMs);
void zuzu_web_race(int started, double clock, int frames, double meanFrameUs);
double zuzu_web_wall_clock_ms();
int zuzu_web_test_active();
int zuzu_web_test_fast();
void zuzu_web_test_state(int readKeys, int waiting, int pauses, int held);
int zuzu_web_test_hold(int pause);
int zuzu_web_test_script_byte(int frame);
double zuzu_web_test_race_clock();
void zuzu_web_test_reading(int hours, int minutes, int seconds, int hundredths);
void zuzu_web_test_byte(int frame, int byte);
void zuzu_web_controls(int mode, int yes, int no);  // the touch controls to show
int zuzu_web_typing();                              // the page's name field has the keyboard
int zuzu_web_choice(int which);                     // the page's language (0) and palette (1)
}

namespace {

constexpr char kGameDir[] = "/zuzu";
constexpr char kDataDir[] = "/data";

// A browser wakes a page at each animation frame (16.7 ms at 60 Hz) and no
// sooner than 4 ms for a timer, so a 3 ms pause cannot be slept. Pauses move a
// frame clock instead; the game runs while the clock is behind the real one and
// waits for the next animation frame once it is ahead. Frames come in bursts of
// five or six, each 3 ms of game time, and the mean frame stays at 3 ms. The
// time of day runs with the frame clock. A stall longer than this (a hidden tab,
// a busy machine) is not caught up; the game stands still for it, clock and all.
constexpr double kMaxLagMs = 100;

PageOverlay overlay = nullptr;
void* overlayContext = nullptr;

class WebPlatform : public Platform {
  public:
    WebPlatform() {
        clock_ = realMs();
        wallAtClockZero_ = zuzu_web_wall_clock_ms() - clock_;
        test_ = zuzu_web_test_active() != 0;
        fast_ = test_ && zuzu_web_test_fast() != 0;
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, onKey);
        emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, onKey);
        emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, onBlur);
    }

    void enterGraphics() override {
        graphics_ = true;
        std::memset(shown_, 0xFF, sizeof shown_);  // nothing shown yet: present all
        zuzu_web_graphics(1);
        present();
    }
    void leaveGraphics() override {
        graphics_ = false;
        zuzu_web_graphics(0);
    }
    bool inGraphics() const override { return graphics_; }

    int readKey() override {
        ++readKeys_;
        while (keys_.empty()) {
            report(true);
            waitFrame();
        }
        report(false);
        // Waiting for a key is no frame: the clock comes up to the real time.
        if (!fast_) clock_ = std::max(clock_, realMs());
        const int key = keys_.front();
        keys_.pop_front();
        return key;
    }

    void setKeyAnswers(int yes, int no) override {
        yes_ = yes;
        no_ = no;
        showControls();
    }

    // A page has no system to go back to: after the farewell line, any key, tap
    // or gamepad button starts the game again.
    void waitForAnotherGame() {
        over_ = true;
        keys_.clear();
        padPresses_ = overPresses_ = 0;
        showControls();
        while (overPresses_ == 0 && padPresses_ == 0) {
            report(true);
            waitFrame();
        }
        report(false);
        over_ = false;
        keys_.clear();
        yes_ = no_ = 0;
        showControls();
        clock_ = std::max(clock_, realMs());
    }

    // A touch control or the page's name field: a key as the keyboard sends it.
    void pageKey(const char* code, bool press, int codepoint) {
        routeKey(usageFromDomCode(code), press, false, codepointToUtf8(codepoint), KeyMods{});
    }

    void pause(int ms) override {
        ++pauses_;
        const FramePauseMark mark(inFramePause_, handler_ && ms == 3);
        if (handler_ && ms == 3) {
            ++raceFrames_;
            if (test_)
                for (int b; (b = zuzu_web_test_script_byte(raceFrames_)) >= 0;)
                    sendByte(static_cast<uint8_t>(b));
        }
        if (test_) holdForTest();
        clock_ += std::max(ms, 0);
        if (fast_) {
            // A test's races at the machine's speed: the frame clock runs on
            // alone, and the page is let breathe once an animation frame.
            if (emscripten_get_now() - lastBreath_ >= 16) {
                waitFrame();
                lastBreath_ = emscripten_get_now();
            }
            return;
        }
        for (;;) {
            const double now = realMs();
            if (now - clock_ > kMaxLagMs) lostMs_ += now - clock_ - kMaxLagMs;
            if (clock_ <= realMs()) break;
            waitFrame();
        }
    }

    // The time of day moves with the frame clock, so laps are timed in the
    // game's own time.
    TimeOfDay timeOfDay() override {
        double dayMs;
        if (fixedDayMs_ >= 0) {
            dayMs = std::fmod(fixedDayMs_ + (clock_ - fixedAtClock_), 86400000.0);
        } else {
            const double wall = wallAtClockZero_ + clock_;
            const time_t secs = static_cast<time_t>(std::floor(wall / 1000));
            tm local;
            localtime_r(&secs, &local);
            dayMs = ((local.tm_hour * 60.0 + local.tm_min) * 60 + local.tm_sec) * 1000 +
                    (wall - secs * 1000.0);
        }
        const int64_t h = static_cast<int64_t>(std::floor(dayMs / 10));  // hundredths
        const TimeOfDay t{static_cast<int16_t>(h / 360000), static_cast<int16_t>(h / 6000 % 60),
                          static_cast<int16_t>(h / 100 % 60), static_cast<int16_t>(h % 100)};
        if (test_ && handler_) zuzu_web_test_reading(t.hours, t.minutes, t.seconds, t.hundredths);
        return t;
    }

    void toneOn(int hz) override {
        if (hz <= 18 || hz == toneHz_) return;
        if (toneHz_ != 0) zuzu_web_tone(0, clock_);
        toneHz_ = hz;
        zuzu_web_tone(hz, clock_);
    }
    void toneOff() override {
        if (toneHz_ == 0) return;
        toneHz_ = 0;
        zuzu_web_tone(0, clock_);
    }

    // A race is the time the keyboard handler is in place.
    void setKeyboardHandler(KeyboardByteHandler handler) override {
        if (handler && !handler_) {
            raceFrames_ = 0;
            raceStartReal_ = realMs();
            raceStartClock_ = clock_;
            if (test_) {
                const double fixed = zuzu_web_test_race_clock();
                if (fixed >= 0) {
                    fixedDayMs_ = fixed;
                    fixedAtClock_ = clock_;
                }
            }
            zuzu_web_race(1, clock_, 0, 0);
        }
        const bool started = handler && !handler_;
        if (!handler && handler_) {
            // Real time against game time, less the game time of the longer
            // pauses (laps, the end), over the frames.
            const double real = realMs() - raceStartReal_;
            const double other = clock_ - raceStartClock_ - 3.0 * raceFrames_;
            zuzu_web_race(0, clock_, raceFrames_,
                          raceFrames_ ? (real - other) / raceFrames_ * 1000 : 0);
        }
        handler_ = handler;
        // The race starts from a clear table: what the pads hold is pressed anew.
        if (started) deliver(pads_.raceStarted());
        if (!handler) yes_ = no_ = 0;  // until the next screen says
        showControls();
    }
    KeyboardByteHandler keyboardHandler() const override { return handler_; }

    void terminalWriteLine(std::string_view cp437) override {
        zuzu_web_text_line(cp437ToUtf8(cp437).c_str());
    }
    void terminalSetColour(int colour) override { zuzu_web_text_colour(colour & 15); }
    void terminalClear() override { zuzu_web_text_clear(); }

  private:
    double realMs() const { return emscripten_get_now() - lostMs_; }

    void present() {
        // A palette chosen on the page shows at once, on the whole picture.
        if (colours_ != shownColours()) {
            colours_ = shownColours();
            for (int i = 0; i < 16; ++i) {
                const uint32_t c = colours_[i];
                // Canvas bytes are R, G, B, A: little-endian 0xAABBGGRR.
                rgbaPalette_[i] = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
            }
            std::memset(shown_, 0xFF, sizeof shown_);
        }
        if (!graphics_) return;
        // What is drawn over the picture goes into a copy: the race reads the
        // screen itself.
        const uint8_t(*picture)[kScreenWidth] = screen.pixels;
        if (overlay) {
            std::memcpy(composed_, screen.pixels, sizeof composed_);
            overlay(&composed_[0][0], overlayContext);
            picture = composed_;
        }
        if (std::memcmp(shown_, picture, sizeof shown_) == 0) return;
        std::memcpy(shown_, picture, sizeof shown_);
        for (int y = 0; y < kScreenHeight; ++y)
            expandRow(shown_[y], rgba_ + y * kScreenWidth, 1, rgbaPalette_);
        zuzu_web_present(rgba_);
    }

    void report(bool waiting) {
        if (test_) zuzu_web_test_state(readKeys_, waiting, pauses_, 0);
    }

    // A test can stop the game at the start of a pause to look at the screen.
    void holdForTest() {
        if (!zuzu_web_test_hold(pauses_)) return;
        present();
        while (zuzu_web_test_hold(pauses_)) {
            zuzu_web_test_state(readKeys_, 0, pauses_, pauses_);
            waitFrame();
        }
        zuzu_web_test_state(readKeys_, 0, pauses_, 0);
        clock_ = std::max(clock_, realMs());
    }

    static EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* e, void* self) {
        return static_cast<WebPlatform*>(self)->handleKey(type == EMSCRIPTEN_EVENT_KEYDOWN, *e);
    }
    static EM_BOOL onBlur(int, const EmscriptenFocusEvent*, void* self) {
        static_cast<WebPlatform*>(self)->releaseAllKeys();
        return false;
    }

    // True when the browser should not act on the key itself.
    bool handleKey(bool press, const EmscriptenKeyboardEvent& e) {
        if (zuzu_web_typing()) return false;  // the field sends what it is typed
        const int usage = usageFromDomCode(e.code);
        // In fullscreen, Esc is the browser's way out of it, never the game's.
        if (usage == 41 && press && zuzu_web_fullscreen()) return false;
        const bool browsers = browserKeepsKey(usage, e.ctrlKey, e.metaKey);
        const std::string text = singleCharacter(e.key);
        KeyMods mods;
        mods.shift = e.shiftKey;
        // Some systems report AltGr as Ctrl and Alt together; it types, it is no Alt.
        mods.altGr = e.ctrlKey && e.altKey && !text.empty();
        mods.ctrl = e.ctrlKey && !mods.altGr;
        mods.alt = e.altKey && !mods.altGr;
        // The page cannot read NumLock; the keypad tells it by typing a digit or not.
        mods.numLock = !text.empty() != mods.shift;
        routeKey(usage, press, e.repeat != 0, text, mods);
        return !browsers;
    }

    void routeKey(int usage, bool press, bool repeat, const std::string& text, KeyMods mods) {
        const KeyRoute r = router_.route({usage, press, repeat, mods}, handler_ != nullptr);
        if (r.fullscreen) zuzu_web_toggle_fullscreen();
        if (over_) {
            // A key held since the game ended repeats: only a new press counts.
            if (press && !repeat && (r.codeCount > 0 || !text.empty())) ++overPresses_;
            return;
        }
        for (int i = 0; handler_ && i < r.byteCount; ++i) sendByte(r.bytes[i]);
        for (int i = 0; i < r.codeCount; ++i) keys_.push_back(r.codes[i]);
        if (press && !handler_ && r.codeCount == 0 && router_.textCounts())
            for (unsigned char c : utf8ToCp437(text)) keys_.push_back(c);
    }

    static std::string codepointToUtf8(int c) {
        std::string s;
        if (c <= 0 || c > 0x10FFFF) return s;
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | c >> 6);
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | c >> 12);
            s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | c >> 18);
            s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
        return s;
    }

    void sendByte(uint8_t b) {
        if (!handler_) return;
        // The frame the game hears it after, as the recorder counts: a byte that
        // comes in a longer pause (a lap's beep) waits for the next frame's.
        if (test_) zuzu_web_test_byte(raceFrames_ + (inFramePause_ ? 0 : 1), b);
        handler_(b);
    }

    void deliver(const PadOutput& out) {
        for (uint8_t b : out.bytes) sendByte(b);
        keys_.insert(keys_.end(), out.codes.begin(), out.codes.end());
    }

    // Every wait of the game is a wait for the next animation frame, and the
    // pads are looked at after each.
    void waitFrame() {
        present();
        zuzu_web_wait_frame();
        lookAtPads();
    }

    void lookAtPads() {
        if (emscripten_sample_gamepad_data() != EMSCRIPTEN_RESULT_SUCCESS) return;
        const int count = std::max(emscripten_get_num_gamepads(), 0);
        const bool racing = handler_ != nullptr;
        for (int i = 0; i < std::max(count, padsSeen_); ++i) {
            WebPadLook look;
            EmscriptenGamepadEvent g;
            if (i < count && emscripten_get_gamepad_status(i, &g) == EMSCRIPTEN_RESULT_SUCCESS) {
                look.connected = g.connected;
                look.standard = std::strcmp(g.mapping, "standard") == 0;
                for (int b = 0; b < std::min(g.numButtons, WebPadLook::kButtons); ++b) {
                    look.pressed[b] = g.digitalButton[b];
                    look.value[b] = g.analogButton[b];
                }
                for (int a = 0; a < std::min(g.numAxes, WebPadLook::kAxes); ++a)
                    look.axes[a] = g.axis[a];
            }
            deliver(pads_.look(i, look, racing, yes_, no_, &padPresses_));
        }
        padsSeen_ = count;
    }

    // What the page's touch controls show: 0 nothing, 1 a race, 2 the menu,
    // 3 a yes and a no letter, 4 the name entry, 5 the game is over.
    void showControls() {
        const int mode = over_                     ? 5
                         : handler_                ? 1
                         : yes_ == 13 && no_ == 27 ? 2
                         : yes_ == 13 && no_ == 0  ? 4
                         : yes_ > 0 && no_ > 0     ? 3
                                                   : 0;
        zuzu_web_controls(mode, yes_, no_);
    }

    // KeyboardEvent.key is the character typed, or a name ("Shift", "Dead").
    static std::string singleCharacter(const char* key) {
        const std::string k(key);
        if (k.empty()) return "";
        const unsigned char lead = static_cast<unsigned char>(k[0]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        return k.size() == length ? k : "";
    }

    // No key may stay held while the page cannot hear its release.
    void releaseAllKeys() {
        router_.releaseAll([this](uint8_t b) { sendByte(b); });
        deliver(pads_.releaseAll(handler_ != nullptr));
    }

    bool graphics_ = false;
    bool test_ = false;
    bool fast_ = false;  // a test's: pauses do not wait
    double lastBreath_ = 0;
    std::deque<int> keys_;
    KeyboardByteHandler handler_ = nullptr;
    KeyRouter router_;
    WebPads pads_;
    int padsSeen_ = 0, padPresses_ = 0, overPresses_ = 0;
    int yes_ = 0, no_ = 0;  // the waiting screen's answers
    bool over_ = false;

    double clock_ = 0;   // the frame clock, in the real clock's milliseconds
    double lostMs_ = 0;  // stalls not caught up
    double wallAtClockZero_ = 0;
    double fixedDayMs_ = -1, fixedAtClock_ = 0;

    int readKeys_ = 0, pauses_ = 0, raceFrames_ = 0;
    bool inFramePause_ = false;
    struct FramePauseMark {
        FramePauseMark(bool& flag, bool on) : flag_(flag) { flag_ = on; }
        ~FramePauseMark() { flag_ = false; }
        bool& flag_;
    };
    double raceStartReal_ = 0, raceStartClock_ = 0;
    int toneHz_ = 0;

    const uint32_t* colours_ = nullptr;  // the palette rgbaPalette_ was made from
    uint32_t rgbaPalette_[16];
    uint8_t shown_[kScreenHeight][kScreenWidth];
    uint8_t composed_[kScreenHeight][kScreenWidth];
    uint32_t rgba_[kScreenWidth * kScreenHeight];
};

// The courses are the build's; a score file is the player's once it exists.
void bringInGameFiles() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(kDataDir, ec)) {
        const fs::path to = fs::path(kGameDir) / e.path().filename();
        if (e.path().extension() == ".scr" && fs::exists(to, ec)) continue;
        fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing, ec);
    }
}

WebPlatform* thePage = nullptr;

}  // namespace

int runWithWeb(int argc, const char* const* argv, int (*game)(int, const char* const*)) {
    zuzu_web_load_files(kGameDir);
    bringInGameFiles();
    setFileReplacedHook([](std::string_view) { zuzu_web_file_replaced(); });
    if (chdir(kGameDir) != 0) return 1;
    static WebPlatform web;  // its buffers are too big for the stack
    thePage = &web;
    setPlatform(&web);
    for (;;) {
        game(argc, argv);
        web.waitForAnotherGame();
    }
}

Language pageLanguage() {
    return zuzu_web_choice(0) == 1 ? Language::English : Language::Finnish;
}

Palette pagePalette() {
    const int n = zuzu_web_choice(1);
    return n > 0 && n < static_cast<int>(Palette::Count) ? static_cast<Palette>(n)
                                                         : Palette::Original;
}

extern "C" EMSCRIPTEN_KEEPALIVE void zuzu_web_palette(int n) {
    if (n >= 0 && n < static_cast<int>(Palette::Count)) setShownPalette(static_cast<Palette>(n));
}

extern "C" EMSCRIPTEN_KEEPALIVE void zuzu_web_key(const char* code, int press, int codepoint) {
    if (thePage) thePage->pageKey(code, press != 0, codepoint);
}

void setPageOverlay(PageOverlay draw, void* context) {
    overlayContext = context;
    overlay = draw;
}
