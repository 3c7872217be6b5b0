// SPDX-License-Identifier: GPL-3.0-or-later
// Gamepads: plugged in and out at any time, their buttons and axes turned into
// the keys they stand for by the pad tables (race_keys.h).
#include "platform/sdl/sdl_backend.h"

namespace sdl_backend {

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

// The handler as the pads last saw it: when a race has just put it in place,
// the keys the pads already hold are pressed for it (a keyboard's repeat does
// the same for a held key).
KeyboardByteHandler SdlPlatform::raceHandler() {
    const KeyboardByteHandler h = handler_.load();
    if (h && !padsHandler_) deliver(h, pads_.raceStarted());
    padsHandler_ = h;
    return h;
}

void SdlPlatform::deliver(KeyboardByteHandler h, const PadOutput& out) {
    if (h)
        for (uint8_t b : out.bytes) h(b);
    if (out.codes.empty()) return;
    std::lock_guard lock(mutex_);
    for (int c : out.codes) keys_.push_back(c);
    cv_.notify_all();
}

void SdlPlatform::openPad(int deviceIndex) {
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

void SdlPlatform::closePad(SDL_JoystickID id) {
    const auto it = controllers_.find(id);
    if (it == controllers_.end()) return;
    SDL_GameControllerClose(it->second);
    controllers_.erase(it);
    const KeyboardByteHandler h = raceHandler();
    deliver(h, pads_.removePad(id, h != nullptr));
    padsOpen_.store(!controllers_.empty());
}

}  // namespace sdl_backend
