// SPDX-License-Identifier: GPL-3.0-or-later
// The game's window: the 640 x 480 picture at a whole-number scale, centred on
// black. It is drawn straight into memory the X server shares, or else into the
// window's own surface, and only the rows that changed since the last present are
// scaled and sent to the display, so a race frame costs little to show; nothing
// waits for the display's refresh.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sdl/sdl_x11_shm.h"

struct SDL_Window;

class SdlWindow {
  public:
    // Opens the video subsystem and the window at the scale, or at defaultScale();
    // false, with the reason, when no display can be had.
    static constexpr int kDefaultScale = 0;
    static constexpr int kMaxScale = 16;  // 10240 x 7680, past any desktop
    bool open(int scale, std::string& error, bool fullscreen = false);
    void close();
    bool isOpen() const { return window_ != nullptr; }
    bool minimised() const;
    void toggleFullscreen();
    // `everything` repaints the whole window (after a resize or an expose).
    void present(const uint8_t* indices, bool everything = false);
    std::chrono::microseconds refreshInterval() const { return refresh_; }
    // The display connection to sleep on until an event comes, or -1.
    int eventFd() const;
    // Events already read off that connection, which sleeping on it would miss.
    bool eventsWaiting() const;

  private:
    // The largest scale whose window fits the desktop's usable area. Needs the
    // video subsystem started.
    static int defaultScale();
    void setIcon();
    // Draws the rows that changed into a 32-bit picture of the whole window,
    // handing each band of rows to `send` as it is done; whether it drew all.
    struct Canvas;
    template <class Send>
    bool draw(const Canvas& canvas, const uint8_t* indices, bool everything, Send&& send);

    SDL_Window* window_ = nullptr;
    std::chrono::microseconds refresh_{16667};
    std::vector<uint8_t> shown_;  // the indices on display, to find what changed
    int shownW_ = 0, shownH_ = 0;
    std::vector<uint32_t> row_;
    X11ShmImage shm_;  // when open, presents go through it, never the window's surface
};
