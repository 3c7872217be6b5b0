// SPDX-License-Identifier: GPL-3.0-or-later
// The SDL backend's two threads: the game runs on one of its own while the main
// thread pumps the window's events and presents the screen; the game thread's
// requests to open and close the window are carried out on the main thread.
#include "platform/sdl/sdl_platform.h"

#include <cstdio>
#include <string>
#include <thread>

#include "platform/present.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sdl_x11.h"

namespace sdl_backend {

volatile std::sig_atomic_t signalled = 0;
int mainWakeFd = -1;

namespace {

void onSignal(int) {
    signalled = 1;
    const uint64_t one = 1;
    if (mainWakeFd >= 0) (void)!write(mainWakeFd, &one, sizeof one);
}

}  // namespace

void SdlPlatform::enterGraphics() {
    std::unique_lock lock(mutex_);
    request_ = Request::Open;
    cv_.notify_all();
    wakeMain();
    cv_.wait(lock, [&] { return request_ == Request::None; });
    if (!graphics_) throw DisplayFailure{};
}

void SdlPlatform::leaveGraphics() {
    std::unique_lock lock(mutex_);
    if (!graphics_) return;
    request_ = Request::Close;
    wakeMain();
    cv_.wait(lock, [&] { return request_ == Request::None; });
}

int SdlPlatform::run(int argc, const char* const* argv, int (*game)(int, const char* const*)) {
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

void SdlPlatform::mainLoop() {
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

void SdlPlatform::requestQuit() {
    quit_.store(true);
    std::lock_guard lock(mutex_);
    cv_.notify_all();
}

void SdlPlatform::openWindow() {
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
    audio_.setSound(settings_.speakerModel ? SpeakerSound::Model : SpeakerSound::Clean);
    audio_.open();
    fresh_ = true;  // a black window at once
}

void SdlPlatform::closeWindow() {
    for (auto& [id, pad] : controllers_) SDL_GameControllerClose(pad);
    controllers_.clear();
    padsOpen_.store(false);
    window_.close();
    graphics_ = false;
}

}  // namespace sdl_backend

using sdl_backend::SdlPlatform;

bool sdlKnowsKeyName(std::string_view name) {
    return SDL_GetKeyFromName(std::string(name).c_str()) != SDLK_UNKNOWN;
}

int runWithSdl(int argc, const char* const* argv, int (*game)(int, const char* const*),
               const Settings& settings) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's class is the desktop entry's name, so that a dock groups the
    // window with its launcher. SDL reads these from the environment only; one
    // the player set stays.
    setenv("SDL_VIDEO_X11_WMCLASS", ZUZU_APP_ID, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", ZUZU_APP_ID, 0);
    struct sigaction sa {};
    sa.sa_handler = sdl_backend::onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::atexit(terminalRestore);
    if (SDL_Init(0) != 0) {
        std::fprintf(stderr, "zuzu: %s\n", SDL_GetError());
        return 1;
    }
    setShownPalette(settings.palette);
    SdlPlatform sdl(settings);
    setPlatform(&sdl);
    const int code = sdl.run(argc, argv, game);
    setPlatform(nullptr);
    return code;
}
