// SPDX-License-Identifier: GPL-3.0-or-later
// The real game with a virtual gamepad, for the window tests. Commands for the
// pad come line by line from the FIFO named by ZUZU_TEST_PAD:
//   attach | detach | button N 0/1 | axis N VALUE | hat VALUE
// (raw joystick numbers; the test's SDL_GAMECONTROLLERCONFIG maps them). With
// ZUZU_TEST_PAD_AT_START=1 the pad is plugged in before the game starts. Every
// byte the race's keyboard handler receives ("byte N") and every code the key
// reader gives ("key N") is appended to the file named by ZUZU_TEST_LOG, and so
// is "pad N" once the game's event pump has taken the Nth command, and "looked N"
// once the race's frames have looked at their keys since its Nth byte.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"
#include "settings/settings_file.h"
#include "shell/shell.h"

namespace {

int logFd = -1;
std::atomic<KeyboardByteHandler> gameHandler{nullptr};

void logLine(const char* what, int value) {
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%s %d\n", what, value);
    if (logFd >= 0) (void)!write(logFd, line, size_t(n));
}

// The race reads its keys once a frame, after the frame's pause: it has seen a
// byte once a pause has ended after it and the next begins. (A lap's beep pauses
// in between: no lap is driven while a test holds a key for the frames to see.)
std::mutex framesMutex;
int bytesGiven = 0;
enum { kWaitingForEnd, kWaitingForStart, kLooked } frames = kLooked;

void loggedByte(uint8_t b) {
    logLine("byte", b);
    if (KeyboardByteHandler h = gameHandler.load()) h(b);
    std::lock_guard lock(framesMutex);
    ++bytesGiven;
    frames = kWaitingForEnd;
}

void pauseBegins() {
    std::lock_guard lock(framesMutex);
    if (frames != kWaitingForStart || !gameHandler.load()) return;
    logLine("looked", bytesGiven);
    frames = kLooked;
}

void pauseEnded() {
    std::lock_guard lock(framesMutex);
    if (frames == kWaitingForEnd) frames = kWaitingForStart;
}

// The SDL backend seen through a window: what the game is given is logged.
class LoggingPlatform : public Platform {
  public:
    explicit LoggingPlatform(Platform& inner) : inner_(inner) {}
    void enterGraphics() override { inner_.enterGraphics(); }
    void leaveGraphics() override { inner_.leaveGraphics(); }
    bool inGraphics() const override { return inner_.inGraphics(); }
    int readKey() override {
        const int key = inner_.readKey();
        logLine("key", key);
        return key;
    }
    void setKeyAnswers(int yes, int no) override { inner_.setKeyAnswers(yes, no); }
    void pause(int ms) override {
        pauseBegins();
        inner_.pause(ms);
        pauseEnded();
    }
    TimeOfDay timeOfDay() override { return inner_.timeOfDay(); }
    void toneOn(int hz) override { inner_.toneOn(hz); }
    void toneOff() override { inner_.toneOff(); }
    void setKeyboardHandler(KeyboardByteHandler handler) override {
        gameHandler.store(handler);
        inner_.setKeyboardHandler(handler ? loggedByte : nullptr);
    }
    KeyboardByteHandler keyboardHandler() const override { return gameHandler.load(); }
    void terminalWriteLine(std::string_view cp437) override { inner_.terminalWriteLine(cp437); }
    void terminalSetColour(int colour) override { inner_.terminalSetColour(colour); }
    void terminalClear() override { inner_.terminalClear(); }

  private:
    Platform& inner_;
};

// SDL's virtual pad keeps only its latest state, and an update of SDL's reports
// the changes since the last one axes first, then buttons by number, then the
// hat: two changes between updates come out in the wrong order, and a press let
// go between them not at all. A real pad's changes come one by one, in the order
// they happen; these do too, one in each update, made by SDL's own pump.
struct Change {
    char what;  // 'b'utton, 'a'xis, 'h'at
    int a, b;
};
std::mutex padMutex;  // everything below
std::condition_variable padTaken;
SDL_Joystick* pad = nullptr;
std::deque<Change> changes;
int taken = 0;  // commands the pump has taken

void tookOne() {
    logLine("pad", ++taken);
    padTaken.notify_all();
}

void SDLCALL update(void*) {
    std::lock_guard lock(padMutex);
    if (changes.empty() || !pad) return;
    const Change c = changes.front();
    changes.pop_front();
    if (c.what == 'b') SDL_JoystickSetVirtualButton(pad, c.a, Uint8(c.b));
    if (c.what == 'a') SDL_JoystickSetVirtualAxis(pad, c.a, Sint16(c.b));
    if (c.what == 'h') SDL_JoystickSetVirtualHat(pad, 0, Uint8(c.a));
    tookOne();
}

// The pad's own lock is never held while SDL is called from this thread: SDL's
// pump may hold SDL's lock while it calls update().
void attach() {
    {
        std::lock_guard lock(padMutex);
        if (pad) return;
    }
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_UNKNOWN;  // a controller only through its mapping
    d.naxes = 6;
    d.nbuttons = 12;
    d.nhats = 1;
    d.vendor_id = 0x1234;
    d.product_id = 0x5678;
    d.name = "Test Pad";
    d.Update = update;
    const int index = SDL_JoystickAttachVirtualEx(&d);
    SDL_Joystick* opened = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    std::lock_guard lock(padMutex);
    pad = opened;
}

void detach() {
    SDL_Joystick* gone;
    {
        std::unique_lock lock(padMutex);
        padTaken.wait(lock, [] { return changes.empty(); });  // what it did before goes first
        gone = pad;
        pad = nullptr;
    }
    if (!gone) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(gone);
    SDL_JoystickClose(gone);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
}

void readCommands(const char* fifo) {
    std::ifstream in(fifo);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string what;
        int a = 0, b = 0;
        words >> what >> a >> b;
        if (what == "attach") attach();
        if (what == "detach") detach();
        std::lock_guard lock(padMutex);
        if (pad && (what == "button" || what == "axis" || what == "hat"))
            changes.push_back({what[0], a, b});
        else
            tookOne();  // done, or nothing to do without a pad
    }
}

int padGame(int argc, const char* const* argv) {
    LoggingPlatform logging(platform());
    setPlatform(&logging);
    const int code = runGame(argc, argv);
    setPlatform(nullptr);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* log = std::getenv("ZUZU_TEST_LOG"))
        logFd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_Init(SDL_INIT_JOYSTICK);
    const char* start = std::getenv("ZUZU_TEST_PAD_AT_START");
    if (start && std::strcmp(start, "1") == 0) attach();
    if (const char* fifo = std::getenv("ZUZU_TEST_PAD")) std::thread(readCommands, fifo).detach();

    return runWithSdl(argc, argv, padGame, playerSettings(sdlKnowsKeyName));
}
