#include "platform/sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

int (*previousHandler)(Display*, XErrorEvent*) = nullptr;
bool installed = false;

int onXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow) return 0;
    return previousHandler ? previousHandler(display, error) : 0;
}

}  // namespace

void toleratePassingWindowErrors(SDL_Window* window) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (installed || !SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return;
    previousHandler = XSetErrorHandler(onXError);
    installed = true;
}
