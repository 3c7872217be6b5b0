#include "platform/sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

int displayConnectionFd(SDL_Window* window) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!window || !SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return -1;
    return ConnectionNumber(wm.info.x11.display);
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
