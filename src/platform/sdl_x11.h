// What the window needs from X11 itself.
#pragma once

struct SDL_Window;

// A request that names a window already gone (a wake-up or an input-method
// message still on its way when the window closed) is harmless, but Xlib's own
// error handler ends the program for it. On X11, such errors are let pass from
// now on; every other error goes on to the handler that was in place.
void toleratePassingWindowErrors(SDL_Window* window);
