// The real game with a virtual gamepad, for the window tests. Commands for the
// pad come line by line from the FIFO named by ZUZU_TEST_PAD:
//   attach | detach | button N 0/1 | axis N VALUE | hat VALUE
// (raw joystick numbers; the test's SDL_GAMECONTROLLERCONFIG maps them). With
// ZUZU_TEST_PAD_AT_START=1 the pad is plugged in before the game starts. Every
// byte the race's keyboard handler receives ("byte N") and every code the key
// reader gives ("key N") is appended to the file named by ZUZU_TEST_LOG.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/sdl_platform.h"
#include "shell/settings_file.h"
#include "shell/shell.h"

namespace {

int logFd = -1;
std::atomic<KeyboardByteHandler> gameHandler{nullptr};

void logLine(const char* what, int value) {
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%s %d\n", what, value);
    if (logFd >= 0) (void)!write(logFd, line, size_t(n));
}

void loggedByte(uint8_t b) {
    logLine("byte", b);
    if (KeyboardByteHandler h = gameHandler.load()) h(b);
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
    void pause(int ms) override { inner_.pause(ms); }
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

SDL_Joystick* pad = nullptr;

void attach() {
    if (pad) return;
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_UNKNOWN;  // a controller only through its mapping
    d.naxes = 6;
    d.nbuttons = 12;
    d.nhats = 1;
    d.vendor_id = 0x1234;
    d.product_id = 0x5678;
    d.name = "Test Pad";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    if (index >= 0) pad = SDL_JoystickOpen(index);
}

void detach() {
    if (!pad) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    SDL_JoystickClose(pad);
    pad = nullptr;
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
        if (what == "button" && pad) SDL_JoystickSetVirtualButton(pad, a, Uint8(b));
        if (what == "axis" && pad) SDL_JoystickSetVirtualAxis(pad, a, Sint16(b));
        if (what == "hat" && pad) SDL_JoystickSetVirtualHat(pad, 0, Uint8(a));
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
