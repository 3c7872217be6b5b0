#include "platform/sdl_platform.h"

#include <SDL.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/scancodes.h"
#include "platform/sdl_audio.h"
#include "platform/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

volatile std::sig_atomic_t signalled = 0;

void onSignal(int) { signalled = 1; }

// The display could not be opened: the game ends with exit code 1.
struct DisplayFailure {};

constexpr size_t kFrameBytes = size_t(kScreenWidth) * kScreenHeight;

class SdlPlatform : public Platform {
public:
    SdlPlatform() : back_(kFrameBytes), front_(kFrameBytes) {}

    // --- the game thread's side ---

    void enterGraphics() override {
        std::unique_lock lock(mutex_);
        request_ = Request::Open;
        cv_.notify_all();
        wakeMain();
        cv_.wait(lock, [&] { return request_ == Request::None; });
        if (!graphics_) throw DisplayFailure{};
    }

    void leaveGraphics() override {
        std::unique_lock lock(mutex_);
        if (!graphics_) return;
        request_ = Request::Close;
        wakeMain();
        cv_.wait(lock, [&] { return request_ == Request::None; });
    }

    bool inGraphics() const override { return graphics_; }

    int readKey() override {
        checkQuit();
        if (!graphics_) {
            const int key = terminalReadKey(quit_);
            checkQuit();
            return key;
        }
        handOver();
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !keys_.empty() || quit_.load(); });
        if (quit_.load()) throw QuitGame{};
        const int key = keys_.front();
        keys_.pop_front();
        return key;
    }

    // A pause is a deadline on the steady clock. The overshoot of each sleep is
    // taken off the next pause (at most 1 ms, so a stall is not caught up), which
    // keeps the mean frame at its work plus exactly the pause. The screen is
    // handed to the presenting thread from inside the pause.
    void pause(int ms) override {
        checkQuit();
        const Clock::time_point start = Clock::now();
        const Clock::time_point deadline = start + milliseconds(std::max(ms, 0)) - carry_;
        if (start - lastHandOver_ >= refreshInterval_) handOver();
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (now >= deadline) {
                carry_ = std::min<Clock::duration>(now - deadline, milliseconds(1));
                break;
            }
            // Long pauses wake now and then to notice a quit and to present.
            sleepUntil(std::min<Clock::time_point>(deadline, now + milliseconds(10)));
            checkQuit();
            if (Clock::now() - lastHandOver_ >= refreshInterval_ && deadline - Clock::now() > microseconds(500))
                handOver();
        }
        if (ms <= 0) carry_ = Clock::duration::zero();
    }

    TimeOfDay timeOfDay() override {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local;
        localtime_r(&ts.tv_sec, &local);
        return {static_cast<int16_t>(local.tm_hour), static_cast<int16_t>(local.tm_min),
                static_cast<int16_t>(local.tm_sec), static_cast<int16_t>(ts.tv_nsec / 10000000)};
    }

    void toneOn(int hz) override { audio_.toneOn(hz); }
    void toneOff() override { audio_.toneOff(); }

    void setKeyboardHandler(KeyboardByteHandler handler) override { handler_.store(handler); }
    KeyboardByteHandler keyboardHandler() const override { return handler_.load(); }

    void terminalWriteLine(std::string_view cp437) override { terminalWrite(cp437); }
    void terminalSetColour(int colour) override { terminalColour(colour); }
    void terminalClear() override { terminalClearScreen(); }

    // --- the main thread's side ---

    int run(int argc, const char* const* argv, int (*game)(int, const char* const*)) {
        int exitCode = 0;
        std::thread gameThread([&] {
            // Timer slack would add tens of microseconds to every 3 ms pause.
            prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
            try {
                exitCode = game(argc, argv);
            } catch (const DisplayFailure&) {
                exitCode = 1;
            }
            std::lock_guard lock(mutex_);
            gameDone_ = true;
            wakeMain();
            cv_.notify_all();
        });
        mainLoop();
        gameThread.join();
        closeWindow();
        audio_.close();
        SDL_Quit();
        return exitCode;
    }

private:
    enum class Request { None, Open, Close };

    void checkQuit() {
        if (quit_.load()) throw QuitGame{};
    }

    static void sleepUntil(Clock::time_point t) {
        // steady_clock is CLOCK_MONOTONIC on Linux.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
        timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }

    void wakeMain() {
        if (!videoReady_.load()) return;
        SDL_Event e{};
        e.type = SDL_USEREVENT;
        SDL_PushEvent(&e);
    }

    // Copies the screen for the presenting thread; it never waits for a present.
    void handOver() {
        lastHandOver_ = Clock::now();
        if (!graphics_) return;
        {
            std::lock_guard lock(frameMutex_);
            std::memcpy(back_.data(), screen.pixels, kFrameBytes);
            fresh_ = true;
        }
        wakeMain();
    }

    void mainLoop() {
        for (;;) {
            if (signalled) {
                signalled = 0;
                requestQuit();
            }
            Request request;
            {
                std::lock_guard lock(mutex_);
                if (gameDone_) return;
                request = request_;
            }
            if (request == Request::Open) {
                openWindow();
                std::lock_guard lock(mutex_);
                request_ = Request::None;
                cv_.notify_all();
            } else if (request == Request::Close) {
                closeWindow();
                std::lock_guard lock(mutex_);
                request_ = Request::None;
                cv_.notify_all();
            }
            if (!window_) {
                std::unique_lock lock(mutex_);
                cv_.wait_for(lock, milliseconds(10),
                             [&] { return gameDone_ || request_ != Request::None; });
                continue;
            }
            int timeout = 10;
            if (fresh_) {
                const auto due = lastPresent_ + refreshInterval_ - Clock::now();
                timeout = static_cast<int>(std::clamp<long>(
                    std::chrono::duration_cast<milliseconds>(due).count(), 0, 10));
            }
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, timeout)) {
                handleEvent(e);
                while (SDL_PollEvent(&e)) handleEvent(e);
            }
            presentIfDue();
        }
    }

    void requestQuit() {
        quit_.store(true);
        std::lock_guard lock(mutex_);
        cv_.notify_all();
    }

    void openWindow() {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
        if (!std::getenv("SDL_FRAMEBUFFER_ACCELERATION"))
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // Without a Wayland session, probing for one only prints complaints.
        if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("WAYLAND_DISPLAY"))
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            failDisplay(SDL_GetError());
            return;
        }
        // With no display SDL quietly picks an invisible driver; that is no
        // display unless it was asked for.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* wanted = std::getenv("SDL_VIDEODRIVER");
        if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
            !(wanted && std::strcmp(wanted, driver) == 0)) {
            failDisplay("no display");
            return;
        }
        const int scale = initialScale();
        window_ = SDL_CreateWindow("ZUZU II", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   kScreenWidth * scale, kScreenHeight * scale, SDL_WINDOW_RESIZABLE);
        if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (renderer_)
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         kScreenWidth, kScreenHeight);
        if (!texture_) {
            failDisplay(SDL_GetError());
            closeWindow();
            return;
        }
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 &&
            mode.refresh_rate > 0)
            refreshInterval_ = microseconds(1000000 / mode.refresh_rate);
        SDL_StartTextInput();
        videoReady_.store(true);
        graphics_ = true;
        audio_.open();
        fresh_ = true;  // a black window at once
    }

    void failDisplay(const char* why) {
        std::fprintf(stderr, "zuzu: cannot open a display: %s\n", why && *why ? why : "unknown error");
        graphics_ = false;
    }

    int initialScale() const {
        if (const char* s = std::getenv("ZUZU_SCALE")) {
            const int n = std::atoi(s);
            if (n >= 1 && n <= 16) return n;
        }
        SDL_Rect bounds;
        if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) return 1;
        return std::clamp(std::min(bounds.w / kScreenWidth, bounds.h / kScreenHeight), 1, 3);
    }

    void closeWindow() {
        videoReady_.store(false);
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        graphics_ = false;
    }

    void handleEvent(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT: requestQuit(); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: handleKey(e.key); break;
            case SDL_TEXTINPUT:
                if (!handler_.load()) {
                    const std::string text = utf8ToCp437(e.text.text);
                    std::lock_guard lock(mutex_);
                    for (unsigned char c : text) keys_.push_back(c);
                    cv_.notify_all();
                }
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) releaseAllKeys();
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    e.window.event == SDL_WINDOWEVENT_RESTORED)
                    mustRepaint_ = true;
                break;
            default: break;
        }
    }

    void handleKey(const SDL_KeyboardEvent& k) {
        const int usage = k.keysym.scancode;
        const bool press = k.type == SDL_KEYDOWN;
        if (press && (k.keysym.sym == SDLK_RETURN || k.keysym.sym == SDLK_KP_ENTER) &&
            (k.keysym.mod & KMOD_ALT)) {
            toggleFullscreen();
            return;
        }
        if (press)
            held_.press(usage);
        else if (!held_.release(usage))
            return;  // its press went elsewhere (Alt+Enter)
        if (KeyboardByteHandler h = handler_.load()) {
            uint8_t bytes[6];
            const int n = set1Bytes(usage, press, bytes);
            for (int i = 0; i < n; ++i) h(bytes[i]);
            return;
        }
        if (!press) return;
        int codes[2];
        const int n = dosKeyCodes(usage, (k.keysym.mod & KMOD_NUM) != 0, codes);
        if (n == 0) return;
        std::lock_guard lock(mutex_);
        for (int i = 0; i < n; ++i) keys_.push_back(codes[i]);
        cv_.notify_all();
    }

    // No key may stay held while the window cannot hear its release.
    void releaseAllKeys() {
        KeyboardByteHandler h = handler_.load();
        held_.releaseAll([h](uint8_t b) {
            if (h) h(b);
        });
    }

    void toggleFullscreen() {
        const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        mustRepaint_ = true;
    }

    void presentIfDue() {
        if (!window_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED)) return;
        const Clock::time_point now = Clock::now();
        if (!(fresh_ || mustRepaint_) || now - lastPresent_ < refreshInterval_) return;
        {
            std::lock_guard lock(frameMutex_);
            if (fresh_) std::swap(back_, front_);
            fresh_ = false;
        }
        mustRepaint_ = false;
        lastPresent_ = now;
        void* pixels;
        int pitch;
        if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
            for (int y = 0; y < kScreenHeight; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
                const uint8_t* src = front_.data() + size_t(y) * kScreenWidth;
                for (int x = 0; x < kScreenWidth; ++x) row[x] = argb_[src[x]];
            }
            SDL_UnlockTexture(texture_);
        }
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        // Whole multiples only, centred on black: square pixels stay square.
        const int scale = std::max(1, std::min(w / kScreenWidth, h / kScreenHeight));
        SDL_Rect dst{(w - kScreenWidth * scale) / 2, (h - kScreenHeight * scale) / 2, kScreenWidth * scale,
                     kScreenHeight * scale};
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        SDL_RenderPresent(renderer_);
    }

    std::mutex mutex_;  // keys_, request_, gameDone_
    std::condition_variable cv_;
    std::deque<int> keys_;
    Request request_ = Request::None;
    bool gameDone_ = false;
    std::atomic<bool> graphics_{false};
    std::atomic<bool> quit_{false};
    std::atomic<bool> videoReady_{false};
    std::atomic<KeyboardByteHandler> handler_{nullptr};

    std::mutex frameMutex_;  // back_, fresh_
    std::vector<uint8_t> back_, front_;
    std::atomic<bool> fresh_{false};
    bool mustRepaint_ = false;

    Clock::duration carry_{};
    Clock::time_point lastHandOver_{};
    Clock::time_point lastPresent_{};
    Clock::duration refreshInterval_ = microseconds(16667);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    HeldKeys held_;
    const std::array<uint32_t, 16> argb_ = [] {
        std::array<uint32_t, 16> a{};
        for (int i = 0; i < 16; ++i) a[i] = 0xFF000000u | kPalette[i];
        return a;
    }();

    SdlAudio audio_;
};

}  // namespace

int runWithSdl(int argc, const char* const* argv, int (*game)(int, const char* const*)) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::atexit(terminalRestore);
    if (SDL_Init(0) != 0) {
        std::fprintf(stderr, "zuzu: %s\n", SDL_GetError());
        return 1;
    }
    SdlPlatform sdl;
    setPlatform(&sdl);
    const int code = sdl.run(argc, argv, game);
    setPlatform(nullptr);
    return code;
}
