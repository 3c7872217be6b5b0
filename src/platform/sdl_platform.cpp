#include "platform/sdl_platform.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/types.h"
#include "platform/cp437.h"
#include "platform/frame_stats.h"
#include "platform/pause_clock.h"
#include "platform/platform.h"
#include "platform/race_keys.h"
#include "platform/scancodes.h"
#include "platform/screenshot.h"
#include "platform/sdl_audio.h"
#include "platform/sdl_window.h"
#include "platform/sdl_x11.h"
#include "platform/terminal.h"

namespace {

using Clock = pacing::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

volatile std::sig_atomic_t signalled = 0;
int mainWakeFd = -1;  // the main thread's eventfd, so that a signal wakes it

void onSignal(int) {
    signalled = 1;
    const uint64_t one = 1;
    if (mainWakeFd >= 0) (void)!write(mainWakeFd, &one, sizeof one);
}

// The pad tables number controls and axes as SDL does.
constexpr bool sameNumber(int ours, int sdl) {
    return ours == sdl;
}
static_assert(sameNumber(kPadA, SDL_CONTROLLER_BUTTON_A) &&
              sameNumber(kPadB, SDL_CONTROLLER_BUTTON_B) &&
              sameNumber(kPadY, SDL_CONTROLLER_BUTTON_Y) &&
              sameNumber(kPadBack, SDL_CONTROLLER_BUTTON_BACK) &&
              sameNumber(kPadStart, SDL_CONTROLLER_BUTTON_START) &&
              sameNumber(kPadUp, SDL_CONTROLLER_BUTTON_DPAD_UP) &&
              sameNumber(kPadDown, SDL_CONTROLLER_BUTTON_DPAD_DOWN) &&
              sameNumber(kPadLeft, SDL_CONTROLLER_BUTTON_DPAD_LEFT) &&
              sameNumber(kPadRight, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) &&
              sameNumber(kPadButtons, SDL_CONTROLLER_BUTTON_MAX) &&
              sameNumber(kPadAxisLeftX, SDL_CONTROLLER_AXIS_LEFTX) &&
              sameNumber(kPadAxisLeftTrigger, SDL_CONTROLLER_AXIS_TRIGGERLEFT) &&
              sameNumber(kPadAxisRightTrigger, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));

PresentOverlay presentOverlay = nullptr;
void* presentOverlayContext = nullptr;

// The display could not be opened: the game ends with exit code 1.
struct DisplayFailure {};

constexpr size_t kFrameBytes = size_t(kScreenWidth) * kScreenHeight;

int64_t nanos(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

class SdlPlatform : public Platform {
  public:
    explicit SdlPlatform(const Settings& settings)
        : back_(kFrameBytes), front_(kFrameBytes), settings_(settings), pads_(settings.deadzone) {
        mainWakeFd = wake_;
    }
    ~SdlPlatform() override {
        mainWakeFd = -1;
        ::close(wake_);
    }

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
        handOver(true);
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !keys_.empty() || quit_.load(); });
        if (quit_.load()) throw QuitGame{};
        const int key = keys_.front();
        keys_.pop_front();
        return key;
    }

    void setKeyAnswers(int yes, int no) override {
        answerYes_.store(yes);
        answerNo_.store(no);
    }

    // A pause is a deadline on the steady clock (pause_clock.h): the thread sleeps
    // to 300 us short of it and spins the rest, and what it overshoots is taken off
    // the next one. Everything else a pause does, it does before it sleeps: the
    // frame ends when the deadline passes, and nothing but the return stands
    // between that and the game's next step.
    FRAME_CODE void pause(int ms) override {
        checkQuit();
        const Clock::time_point start = Clock::now();
        const Clock::time_point deadline = pauseClock_.deadline(start, ms);
        // Keys that arrived before the last pause ended have been read by the frame
        // that followed it, so the screen now shows them.
        keysReadBy_ = lastDeadline_ + pauseClock_.carry();
        lastDeadline_ = deadline;
        if (statsFile_ && handler_.load()) stats_.pauseStarted(ms, nanos(start));
        if (wanted_.load(std::memory_order_acquire)) handOver();
        const Clock::time_point end = pacing::waitUntil(
            deadline, milliseconds(10),
            [&] {
                // Long pauses wake now and then to notice a quit and to present.
                checkQuit();
                if (wanted_.load(std::memory_order_acquire) &&
                    deadline - Clock::now() > microseconds(500))
                    handOver();
            },
            [&] {
                if (void (*warm)() = warmer_.load(std::memory_order_relaxed)) {
                    // The screen is too big to warm whole: the race warms what its
                    // frame reads of it, last, so that it stays nearest.
                    pacing::warmProgram(screen.pixels, sizeof screen.pixels);
                    warmFrame(warm);
                }
            },
            [&] {
                if (void (*warm)() = warmer_.load(std::memory_order_relaxed)) warmFrame(warm);
            });
        pauseClock_.ended(deadline, end, ms);
    }

    TimeOfDay timeOfDay() override {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local;
        localtime_r(&ts.tv_sec, &local);
        return {static_cast<int16_t>(local.tm_hour), static_cast<int16_t>(local.tm_min),
                static_cast<int16_t>(local.tm_sec), static_cast<int16_t>(ts.tv_nsec / 10000000)};
    }

    FRAME_CODE void toneOn(int hz) override { audio_.toneOn(hz); }
    FRAME_CODE void toneOff() override { audio_.toneOff(); }

    // A race is the time the keyboard handler is in place: the probe follows it.
    void setKeyboardHandler(KeyboardByteHandler handler) override {
        if (statsFile_ && handler && !handler_.load()) {
            stats_.raceStarted();
            std::lock_guard lock(probeMutex_);
            keyToScreen_.clear();
        }
        const KeyboardByteHandler before = handler_.exchange(handler);
        if (padsOpen_.load() && handler && !before) wakeMain();  // for the keys a pad holds
        if (statsFile_ && !handler && before) {
            std::string keys;
            {
                std::lock_guard lock(probeMutex_);
                keys = keyToScreen_.summary();
            }
            if (std::FILE* f = std::fopen(statsFile_, "a")) {
                std::fprintf(
                    f, "%s %s refresh_us=%lld\n", stats_.raceEnded().c_str(), keys.c_str(),
                    static_cast<long long>(
                        std::chrono::duration_cast<microseconds>(refreshInterval_).count()));
                std::fclose(f);
            }
        }
    }
    KeyboardByteHandler keyboardHandler() const override { return handler_.load(); }
    void setPauseWarmer(void (*warm)()) override { warmer_.store(warm); }

    void terminalWriteLine(std::string_view cp437) override { terminalWrite(cp437); }
    void terminalSetColour(int colour) override { terminalColour(colour); }
    void terminalClear() override { terminalClearScreen(); }

    // --- the main thread's side ---

    int run(int argc, const char* const* argv, int (*game)(int, const char* const*)) {
        int exitCode = 0;
        std::thread gameThread([&] {
            pacing::prepareTimingThread();
            try {
                exitCode = game(argc, argv);
            } catch (const DisplayFailure&) {
                exitCode = 1;
            }
            std::lock_guard lock(mutex_);
            gameDone_ = true;
            cv_.notify_all();
            wakeMain();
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

    // What the race's next frame reads, its own and this backend's.
    void warmFrame(void (*warm)()) {
        audio_.warm();
        if (statsFile_) stats_.warm();
        warm();
    }

    void checkQuit() {
        if (quit_.load()) throw QuitGame{};
    }

    // Copies the screen for the presenting thread, which asks for a copy once per
    // display refresh and presents it as soon as it comes. Never waits in a pause:
    // should that thread hold the copy just then, the next pause hands over instead.
    void handOver(bool mayWait = false) {
        if (!graphics_) return;
        std::unique_lock lock(frameMutex_, std::defer_lock);
        if (mayWait)
            lock.lock();
        else if (!lock.try_lock())
            return;
        std::memcpy(back_.data(), screen.pixels, kFrameBytes);
        if (presentOverlay) presentOverlay(back_.data(), presentOverlayContext);
        backKeysReadBy_ = keysReadBy_;
        fresh_ = true;
        wanted_.store(false, std::memory_order_relaxed);
        lock.unlock();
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
            if (!window_.isOpen()) {
                std::unique_lock lock(mutex_);
                cv_.wait_for(lock, milliseconds(10),
                             [&] { return gameDone_ || request_ != Request::None; });
                continue;
            }
            SDL_Event e;
            raceHandler();
            while (SDL_PollEvent(&e)) handleEvent(e);
            presentIfDue();
            sleepUntilEvent();
        }
    }

    // SDL's own wait is not used: it sends itself X11 wake-ups that can reach the
    // server after the window is gone, and Xlib ends the program for that. The
    // main thread sleeps on the display connection instead, until an event comes,
    // the game thread has a request, or the next refresh is due.
    void sleepUntilEvent() {
        // Wake for the next refresh's request, or when an unasked copy may be shown;
        // a copy asked for wakes this thread itself.
        Clock::duration wait = milliseconds(17);
        if (!window_.minimised() && graphics_) {
            if (fresh_)
                wait = lastPresent_ + refreshInterval_ - Clock::now();
            else if (!wanted_.load())
                wait = nextRequest_ - Clock::now();
        }
        // A pad's events come in on no descriptor of ours: look for them often.
        if (padsOpen_.load()) wait = std::min<Clock::duration>(wait, milliseconds(4));
        wait = std::clamp<Clock::duration>(wait, Clock::duration::zero(), milliseconds(17));
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        const timespec timeout{static_cast<time_t>(ns / 1000000000),
                               static_cast<long>(ns % 1000000000)};
        pollfd fds[2] = {{window_.eventFd(), POLLIN, 0}, {wake_, POLLIN, 0}};
        if (fds[0].fd < 0) {
            // Not on X11: look for events every 2 ms.
            std::unique_lock lock(mutex_);
            cv_.wait_for(lock, milliseconds(2),
                         [&] { return gameDone_ || request_ != Request::None; });
            return;
        }
        // A present's round trip may have read a key off the connection already.
        if (window_.eventsWaiting()) return;
        if (ppoll(fds, 2, &timeout, nullptr) > 0 && (fds[1].revents & POLLIN)) {
            uint64_t n;
            (void)!read(wake_, &n, sizeof n);
        }
    }

    // Wakes the main thread from sleepUntilEvent.
    void wakeMain() {
        const uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
    }

    void requestQuit() {
        quit_.store(true);
        std::lock_guard lock(mutex_);
        cv_.notify_all();
    }

    void openWindow() {
        std::string error;
        // Pads plugged in already are announced once the subsystem is up.
        if (settings_.gamepad) SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
        if (!window_.open(settings_.scale > 0 ? settings_.scale : SdlWindow::kDefaultScale, error,
                          settings_.fullscreen)) {
            std::fprintf(stderr, "zuzu: cannot open a display: %s\n",
                         error.empty() ? "unknown error" : error.c_str());
            graphics_ = false;
            return;
        }
        refreshInterval_ = window_.refreshInterval();
        bindRaceKeys();
        SDL_StartTextInput();
        graphics_ = true;
        audio_.setVolume(settings_.volume);
        audio_.open();
        fresh_ = true;  // a black window at once
    }

    void closeWindow() {
        for (auto& [id, pad] : controllers_) SDL_GameControllerClose(pad);
        controllers_.clear();
        padsOpen_.store(false);
        window_.close();
        graphics_ = false;
    }

    void handleEvent(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
                requestQuit();
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                handleKey(e.key);
                break;
            case SDL_TEXTINPUT:
                if (!handler_.load() && router_.textCounts()) {
                    const std::string text = utf8ToCp437(e.text.text);
                    std::lock_guard lock(mutex_);
                    for (unsigned char c : text) keys_.push_back(c);
                    cv_.notify_all();
                }
                break;
            case SDL_KEYMAPCHANGED:
                rightAltTypes_ = -1;
                break;
            case SDL_CONTROLLERDEVICEADDED:
                openPad(e.cdevice.which);
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                closePad(e.cdevice.which);
                break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP: {
                const KeyboardByteHandler h = raceHandler();
                deliver(h, pads_.button(e.cbutton.which, e.cbutton.button,
                                        e.type == SDL_CONTROLLERBUTTONDOWN, h != nullptr,
                                        answerYes_.load(), answerNo_.load()));
                break;
            }
            case SDL_CONTROLLERAXISMOTION: {
                const KeyboardByteHandler h = raceHandler();
                deliver(h, pads_.axis(e.caxis.which, e.caxis.axis, e.caxis.value, h != nullptr));
                break;
            }
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) releaseAllKeys();
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    e.window.event == SDL_WINDOWEVENT_RESTORED)
                    mustRepaint_ = true;
                break;
            default:
                break;
        }
    }

    void handleKey(const SDL_KeyboardEvent& k) {
        const Uint16 mod = k.keysym.mod;
        if (rightAltTypes_ < 0) rightAltTypes_ = rightAltTypes(SDL_GetKeyboardFocus());
        const bool altGr = (mod & KMOD_RALT) && rightAltTypes_;
        const bool alt = (mod & KMOD_LALT) || ((mod & KMOD_RALT) && !altGr);
        const KeyEvent e{k.keysym.scancode,
                         k.type == SDL_KEYDOWN,
                         k.repeat != 0,
                         {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, alt,
                          (mod & KMOD_CAPS) != 0, (mod & KMOD_NUM) != 0, altGr}};
        // F12 also takes a picture of what the window shows; the game still gets
        // the key, and ignores it as it always did.
        if (e.press && !e.repeat && e.usage == SDL_SCANCODE_F12 && window_.isOpen()) {
            const std::string path = saveScreenshot(front_.data(), std::time(nullptr));
            if (path.empty()) std::fprintf(stderr, "zuzu: the screenshot could not be written\n");
        }
        const KeyboardByteHandler h = handler_.load();
        const KeyRoute r = router_.route(e, h != nullptr, raceKeys_.raceUsage(e.usage));
        if (statsFile_ && h && r.byteCount > 0 && e.press && !e.repeat) {
            std::lock_guard lock(probeMutex_);
            keyToScreen_.keyArrived(nanos(Clock::now()));
        }
        if (r.fullscreen) toggleFullscreen();
        if (r.setLocks) setLocks(r.capsLock, r.numLock);
        for (int i = 0; h && i < r.byteCount; ++i) h(r.bytes[i]);
        if (r.codeCount == 0) return;
        std::lock_guard lock(mutex_);
        for (int i = 0; i < r.codeCount; ++i) keys_.push_back(r.codes[i]);
        cv_.notify_all();
    }

    // The display's own lock state as well as SDL's, so that the text typed
    // afterwards follows it.
    void setLocks(bool caps, bool num) {
        setLockKeys(SDL_GetKeyboardFocus(), caps, num);
        const int locks = (caps ? KMOD_CAPS : 0) | (num ? KMOD_NUM : 0);
        SDL_SetModState(
            static_cast<SDL_Keymod>((SDL_GetModState() & ~(KMOD_CAPS | KMOD_NUM)) | locks));
    }

    // No key may stay held while the window cannot hear its release.
    void releaseAllKeys() {
        KeyboardByteHandler h = handler_.load();
        router_.releaseAll(
            [h](uint8_t b) {
                if (h) h(b);
            },
            [this](int usage) { return raceKeys_.raceUsage(usage); });
        deliver(raceHandler(), pads_.releaseAll(h != nullptr));
    }

    // --- gamepads ---

    // The handler as the pads last saw it: when a race has just put it in place,
    // the keys the pads already hold are pressed for it (a keyboard's repeat does
    // the same for a held key).
    KeyboardByteHandler raceHandler() {
        const KeyboardByteHandler h = handler_.load();
        if (h && !padsHandler_) deliver(h, pads_.raceStarted());
        padsHandler_ = h;
        return h;
    }

    void deliver(KeyboardByteHandler h, const PadOutput& out) {
        if (h)
            for (uint8_t b : out.bytes) h(b);
        if (out.codes.empty()) return;
        std::lock_guard lock(mutex_);
        for (int c : out.codes) keys_.push_back(c);
        cv_.notify_all();
    }

    void openPad(int deviceIndex) {
        SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
        if (!pad) return;
        const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
        if (controllers_.count(id)) {
            SDL_GameControllerClose(pad);  // told twice about one pad
            return;
        }
        controllers_[id] = pad;
        padsOpen_.store(true);
    }

    void closePad(SDL_JoystickID id) {
        const auto it = controllers_.find(id);
        if (it == controllers_.end()) return;
        SDL_GameControllerClose(it->second);
        controllers_.erase(it);
        const KeyboardByteHandler h = raceHandler();
        deliver(h, pads_.removePad(id, h != nullptr));
        padsOpen_.store(!controllers_.empty());
    }

    // The race keys' bindings by key name, in the keyboard layout in use.
    void bindRaceKeys() {
        int bound[kRaceKeys];
        for (int k = 0; k < kRaceKeys; ++k) {
            const SDL_Keycode key = SDL_GetKeyFromName(settings_.raceKeys[k].c_str());
            const SDL_Scancode usage =
                key == SDLK_UNKNOWN ? SDL_SCANCODE_UNKNOWN : SDL_GetScancodeFromKey(key);
            bound[k] = usage == SDL_SCANCODE_UNKNOWN ? -1 : int(usage);
        }
        raceKeys_.bind(bound);
    }

    void toggleFullscreen() {
        window_.toggleFullscreen();
        mustRepaint_ = true;
    }

    // Once per display refresh this thread asks the game for a copy of the screen,
    // which the game makes in its next pause, and presents it as soon as it comes:
    // a key waits for at most one refresh and one frame. A copy nobody asked for
    // (the game waits for a key) is shown when a refresh has passed.
    void presentIfDue() {
        if (!window_.isOpen() || window_.minimised()) return;
        const Clock::time_point now = Clock::now();
        if (graphics_ && now >= nextRequest_ && !fresh_ && !wanted_.load()) {
            nextRequest_ += refreshInterval_;
            if (nextRequest_ <= now) nextRequest_ = now + refreshInterval_;
            asked_ = true;
            wanted_.store(true, std::memory_order_release);
        }
        const bool due = asked_ || now - lastPresent_ >= refreshInterval_;
        if (!(fresh_ && due) && !mustRepaint_) return;
        Clock::time_point shows = Clock::time_point::min();
        {
            std::lock_guard lock(frameMutex_);
            if (fresh_) {
                std::swap(back_, front_);
                shows = backKeysReadBy_;
                asked_ = false;
            }
            fresh_ = false;
        }
        lastPresent_ = now;
        window_.present(front_.data(), mustRepaint_);
        mustRepaint_ = false;
        if (statsFile_ && shows != Clock::time_point::min()) {
            std::lock_guard lock(probeMutex_);
            keyToScreen_.presented(nanos(shows), nanos(Clock::now()));
        }
    }

    int wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::mutex mutex_;  // keys_, request_, gameDone_
    std::condition_variable cv_;
    std::deque<int> keys_;
    Request request_ = Request::None;
    bool gameDone_ = false;
    std::atomic<bool> graphics_{false};
    std::atomic<bool> quit_{false};
    std::atomic<KeyboardByteHandler> handler_{nullptr};

    std::mutex frameMutex_;  // back_, backKeysReadBy_, fresh_
    std::vector<uint8_t> back_, front_;
    Clock::time_point backKeysReadBy_{};
    std::atomic<bool> fresh_{false};
    std::atomic<bool> wanted_{false};  // the main thread waits for a copy

    // The game thread's own: apart from what the main thread writes, so that a
    // present never takes their cache line away in the middle of a frame.
    alignas(64) pacing::PauseClock pauseClock_;
    std::atomic<void (*)()> warmer_{nullptr};
    Clock::time_point lastDeadline_{};
    Clock::time_point keysReadBy_{};  // keys that arrived by then show on the screen

    // The main thread's own.
    alignas(64) bool mustRepaint_ = false;
    bool asked_ = false;
    Clock::time_point nextRequest_{};
    Clock::time_point lastPresent_{};
    Clock::duration refreshInterval_ = microseconds(16667);

    SdlWindow window_;
    KeyRouter router_;
    int rightAltTypes_ = -1;  // not yet asked

    Settings settings_;
    RaceKeyMap raceKeys_;
    PadKeys pads_;  // main thread
    std::map<SDL_JoystickID, SDL_GameController*> controllers_;
    std::atomic<bool> padsOpen_{false};
    KeyboardByteHandler padsHandler_ = nullptr;
    std::atomic<int> answerYes_{0}, answerNo_{0};

    SdlAudio audio_;
    const char* const statsFile_ = std::getenv("ZUZU_FRAME_STATS");
    FrameStats stats_{statsFile_ ? size_t(1) << 20 : 0};
    std::mutex probeMutex_;  // keyToScreen_
    KeyToScreen keyToScreen_;
};

}  // namespace

void setPresentOverlay(PresentOverlay overlay, void* context) {
    presentOverlayContext = context;
    presentOverlay = overlay;
}

bool sdlKnowsKeyName(std::string_view name) {
    return SDL_GetKeyFromName(std::string(name).c_str()) != SDLK_UNKNOWN;
}

int runWithSdl(int argc, const char* const* argv, int (*game)(int, const char* const*),
               const Settings& settings) {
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
    SdlPlatform sdl(settings);
    setPlatform(&sdl);
    const int code = sdl.run(argc, argv, game);
    setPlatform(nullptr);
    return code;
}
