// SPDX-License-Identifier: GPL-3.0-or-later
// The window's picture in memory the X server shares: a present writes its pixels
// there and the server copies them into the window, with no copy of SDL's in
// between, band by band while the next band is being drawn.
#pragma once

#include <cstdint>
#include <memory>

struct SDL_Window;

class X11ShmImage {
  public:
    X11ShmImage();
    ~X11ShmImage();
    X11ShmImage(const X11ShmImage&) = delete;
    X11ShmImage& operator=(const X11ShmImage&) = delete;

    // An image of w x h for the window, replacing any held. False, holding nothing,
    // when the window is not on X11, the server is remote or has no MIT-SHM, its
    // pixels are not 32-bit true colour, or the memory cannot be had or shared.
    bool open(SDL_Window* window, int w, int h);
    void close();
    bool isOpen() const { return state_ != nullptr; }
    int width() const;
    int height() const;
    uint8_t* pixels() const;
    int pitch() const;
    // 0xRRGGBB as one of the image's pixels.
    uint32_t colour(uint32_t rgb) const;
    // Starts the server copying a rectangle of the image into the window.
    void send(int x, int y, int w, int h);
    // Returns once the server has copied all that was sent: the picture is in
    // the window and the image free to write again.
    void finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};
