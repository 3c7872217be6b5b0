// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sdl/sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstring>

bool x11Window(SDL_Window* window, Display*& display, Window& xwindow) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!window || !SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return false;
    display = wm.info.x11.display;
    xwindow = wm.info.x11.window;
    return true;
}

namespace {
Display* x11Display(SDL_Window* window) {
    Display* display = nullptr;
    Window xwindow;
    return x11Window(window, display, xwindow) ? display : nullptr;
}
}  // namespace

int displayConnectionFd(SDL_Window* window) {
    Display* display = x11Display(window);
    return display ? ConnectionNumber(display) : -1;
}

bool eventsQueued(SDL_Window* window) {
    Display* display = x11Display(window);
    return display && XEventsQueued(display, QueuedAlready) > 0;
}

void setLockKeys(SDL_Window* window, bool capsLock, bool numLock, bool scrollLock) {
    Display* display = x11Display(window);
    if (!display) return;
    const unsigned num = XkbKeysymToModifiers(display, XK_Num_Lock);
    // Most keymaps give Scroll Lock no modifier, and then it has no state to undo.
    const unsigned scroll = XkbKeysymToModifiers(display, XK_Scroll_Lock);
    const unsigned affect = LockMask | num | scroll;
    const unsigned values =
        (capsLock ? LockMask : 0) | (numLock ? num : 0) | (scrollLock ? scroll : 0);
    XkbLockModifiers(display, XkbUseCoreKbd, affect, values);
    XFlush(display);
}

bool rightAltTypes(SDL_Window* window) {
    Display* display = x11Display(window);
    if (!display) return false;
    XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (!keyboard) return false;
    int rightAlt = 0;
    if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names)
        for (int k = keyboard->min_key_code; k <= keyboard->max_key_code; ++k)
            if (std::strncmp(keyboard->names->keys[k].name, "RALT", XkbKeyNameLength) == 0)
                rightAlt = k;
    XkbFreeKeyboard(keyboard, 0, True);
    if (rightAlt == 0) return false;
    const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(rightAlt), 0, 0);
    return sym == XK_ISO_Level3_Shift || sym == XK_Mode_switch;
}
