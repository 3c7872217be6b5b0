// SPDX-License-Identifier: GPL-3.0-or-later
// The SDL backend's one class, shared by the files that implement it, each by
// concern: sdl_platform.cpp (the two threads, the window's opening and closing),
// sdl_events.cpp (the event pump and keys), sdl_pads.cpp (gamepads),
// sdl_clock.cpp (pauses, the clock, the frame probe), sdl_present.cpp (handing
// the screen over and presenting it). Only this folder includes it.
#pragma once

#include <SDL.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "pc/scancodes.h"
#include "platform/frame_stats.h"
#include "platform/pause_clock.h"
#include "platform/platform.h"
#include "platform/race_keys.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_window.h"
#include "platform/sdl/terminal.h"
#include "settings/settings.h"

namespace sdl_backend {

using Clock = pacing::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

extern volatile std::sig_atomic_t signalled;
extern int mainWakeFd;  // the main thread's eventfd, so that a signal wakes it

// The display could not be opened: the game ends with exit code 1.
struct DisplayFailure {};

constexpr size_t kFrameBytes = size_t(kScreenWidth) * kScreenHeight;

inline int64_t nanos(Clock::time_point t) {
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

    void enterGraphics() override;

    void leaveGraphics() override;

    bool inGraphics() const override { return graphics_; }

    int readKey() override;

    void setKeyAnswers(int yes, int no) override {
        answerYes_.store(yes);
        answerNo_.store(no);
    }

    // A pause is a deadline on the steady clock (pause_clock.h): the thread sleeps
    // to 300 us short of it and spins the rest, and what it overshoots is taken off
    // the next one. Everything else a pause does, it does before it sleeps: the
    // frame ends when the deadline passes, and nothing but the return stands
    // between that and the game's next step.
    FRAME_CODE void pause(int ms) override;

    TimeOfDay timeOfDay() override;

    FRAME_CODE void toneOn(int hz) override { audio_.toneOn(hz); }
    FRAME_CODE void toneOff() override { audio_.toneOff(); }

    // A race is the time the keyboard handler is in place: the probe follows it.
    void setKeyboardHandler(KeyboardByteHandler handler) override;
    KeyboardByteHandler keyboardHandler() const override { return handler_.load(); }
    void setPauseWarmer(void (*warm)()) override { warmer_.store(warm); }

    void terminalWriteLine(std::string_view cp437) override { terminalWrite(cp437); }
    void terminalSetColour(int colour) override { terminalColour(colour); }
    void terminalClear() override { terminalClearScreen(); }

    // --- the main thread's side ---

    int run(int argc, const char* const* argv, int (*game)(int, const char* const*));

  private:
    enum class Request { None, Open, Close };

    // What the race's next frame reads, its own and this backend's.
    void warmFrame(void (*warm)());

    void checkQuit() {
        if (quit_.load()) throw QuitGame{};
    }

    // Copies the screen for the presenting thread, which asks for a copy once per
    // display refresh and presents it as soon as it comes. Never waits in a pause:
    // should that thread hold the copy just then, the next pause hands over instead.
    void handOver(bool mayWait = false);

    void mainLoop();

    // SDL's own wait is not used: it sends itself X11 wake-ups that can reach the
    // server after the window is gone, and Xlib ends the program for that. The
    // main thread sleeps on the display connection instead, until an event comes,
    // the game thread has a request, or the next refresh is due.
    void sleepUntilEvent();

    // Wakes the main thread from sleepUntilEvent.
    void wakeMain();

    void requestQuit();

    void openWindow();

    void closeWindow();

    void handleEvent(const SDL_Event& e);

    void handleKey(const SDL_KeyboardEvent& k);

    // The display's own lock state as well as SDL's, so that the text typed
    // afterwards follows it.
    void setLocks(bool caps, bool num, bool scroll);

    // No key may stay held while the window cannot hear its release.
    void releaseAllKeys();

    // --- gamepads ---

    // The handler as the pads last saw it: when a race has just put it in place,
    // the keys the pads already hold are pressed for it (a keyboard's repeat does
    // the same for a held key).
    KeyboardByteHandler raceHandler();

    void deliver(KeyboardByteHandler h, const PadOutput& out);

    void openPad(int deviceIndex);

    void closePad(SDL_JoystickID id);

    // The race keys' bindings by key name, in the keyboard layout in use.
    void bindRaceKeys();

    void toggleFullscreen();

    // Once per display refresh this thread asks the game for a copy of the screen,
    // which the game makes in its next pause, and presents it as soon as it comes:
    // a key waits for at most one refresh and one frame. A copy nobody asked for
    // (the game waits for a key) is shown when a refresh has passed.
    void presentIfDue();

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

}  // namespace sdl_backend
