// SPDX-License-Identifier: GPL-3.0-or-later
// What the main thread needs from X11 itself.
#pragma once

struct SDL_Window;
struct _XDisplay;

// The window's X display and X window; false, setting nothing, when the window
// is not on X11.
bool x11Window(SDL_Window* window, _XDisplay*& display, unsigned long& xwindow);

// The file descriptor of the window's X connection, to sleep on until an event
// arrives; -1 when the window is not on X11.
int displayConnectionFd(SDL_Window* window);

// Whether events wait in Xlib's queue, read off the connection by a round trip
// (a present's): sleeping on the connection would not see them.
bool eventsQueued(SDL_Window* window);

// Sets the display's Caps Lock, Num Lock and Scroll Lock (where its keymap makes
// that a modifier); nothing when not on X11.
void setLockKeys(SDL_Window* window, bool capsLock, bool numLock, bool scrollLock);

// Whether the display's right Alt is AltGr, a key that types characters.
bool rightAltTypes(SDL_Window* window);
