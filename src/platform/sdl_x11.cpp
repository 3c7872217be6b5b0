#include "platform/sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstring>

int displayConnectionFd(SDL_Window* window) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!window || !SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return -1;
    return ConnectionNumber(wm.info.x11.display);
}

bool eventsQueued(SDL_Window* window) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!window || !SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return false;
    return XEventsQueued(wm.info.x11.display, QueuedAlready) > 0;
}

void setLockKeys(SDL_Window* window, bool capsLock, bool numLock) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!window || !SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return;
    Display* display = wm.info.x11.display;
    const unsigned num = XkbKeysymToModifiers(display, XK_Num_Lock);
    const unsigned affect = LockMask | num;
    const unsigned values = (capsLock ? LockMask : 0) | (numLock ? num : 0);
    XkbLockModifiers(display, XkbUseCoreKbd, affect, values);
    XFlush(display);
}

bool rightAltTypes(SDL_Window* window) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!window || !SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return false;
    Display* display = wm.info.x11.display;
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
