// SPDX-License-Identifier: GPL-3.0-or-later
// The event pump and keys: SDL's key events through the key router to the race's
// handler or the key reader, typed text, lock keys, focus.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "pc/cp437.h"
#include "platform/screenshot.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sdl_x11.h"

namespace sdl_backend {

int SdlPlatform::readKey() {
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

void SdlPlatform::handleEvent(const SDL_Event& e) {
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

void SdlPlatform::handleKey(const SDL_KeyboardEvent& k) {
    const Uint16 mod = k.keysym.mod;
    if (rightAltTypes_ < 0) rightAltTypes_ = rightAltTypes(SDL_GetKeyboardFocus());
    const bool altGr = (mod & KMOD_RALT) && rightAltTypes_;
    const bool alt = (mod & KMOD_LALT) || ((mod & KMOD_RALT) && !altGr);
    const KeyEvent e{k.keysym.scancode,
                     k.type == SDL_KEYDOWN,
                     k.repeat != 0,
                     {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, alt, (mod & KMOD_CAPS) != 0,
                      (mod & KMOD_NUM) != 0, altGr, (mod & KMOD_SCROLL) != 0}};
    const KeyboardByteHandler h = handler_.load();
    const KeyRoute r = router_.route(e, h != nullptr, raceKeys_.raceUsage(e.usage));
    // F12 takes a picture of what the window shows; the player is told where it
    // went (and a picture not written says why itself).
    if (r.screenshot && window_.isOpen()) {
        const std::string path = saveScreenshot(front_.data(), std::time(nullptr));
        if (!path.empty())
            std::fprintf(stderr, "zuzu: screenshot saved as %s\n",
                         std::filesystem::absolute(path).c_str());
    }
    if (statsFile_ && h && r.byteCount > 0 && e.press && !e.repeat) {
        std::lock_guard lock(probeMutex_);
        keyToScreen_.keyArrived(nanos(Clock::now()));
    }
    if (r.fullscreen) toggleFullscreen();
    if (r.setLocks) setLocks(r.capsLock, r.numLock, r.scrollLock);
    for (int i = 0; h && i < r.byteCount; ++i) h(r.bytes[i]);
    if (r.codeCount == 0) return;
    std::lock_guard lock(mutex_);
    for (int i = 0; i < r.codeCount; ++i) keys_.push_back(r.codes[i]);
    cv_.notify_all();
}

// The display's own lock state as well as SDL's, so that the text typed
// afterwards follows it.
void SdlPlatform::setLocks(bool caps, bool num, bool scroll) {
    setLockKeys(SDL_GetKeyboardFocus(), caps, num, scroll);
    const int all = KMOD_CAPS | KMOD_NUM | KMOD_SCROLL;
    const int locks = (caps ? KMOD_CAPS : 0) | (num ? KMOD_NUM : 0) | (scroll ? KMOD_SCROLL : 0);
    SDL_SetModState(static_cast<SDL_Keymod>((SDL_GetModState() & ~all) | locks));
}

// No key may stay held while the window cannot hear its release.
void SdlPlatform::releaseAllKeys() {
    KeyboardByteHandler h = handler_.load();
    router_.releaseAll(
        [h](uint8_t b) {
            if (h) h(b);
        },
        [this](int usage) { return raceKeys_.raceUsage(usage); });
    deliver(raceHandler(), pads_.releaseAll(h != nullptr));
}

// The race keys' bindings by key name, in the keyboard layout in use.
void SdlPlatform::bindRaceKeys() {
    int bound[kRaceKeys];
    for (int k = 0; k < kRaceKeys; ++k) {
        const SDL_Keycode key = SDL_GetKeyFromName(settings_.raceKeys[k].c_str());
        const SDL_Scancode usage =
            key == SDLK_UNKNOWN ? SDL_SCANCODE_UNKNOWN : SDL_GetScancodeFromKey(key);
        bound[k] = usage == SDL_SCANCODE_UNKNOWN ? -1 : int(usage);
    }
    raceKeys_.bind(bound);
}

void SdlPlatform::toggleFullscreen() {
    window_.toggleFullscreen();
    mustRepaint_ = true;
}

}  // namespace sdl_backend
