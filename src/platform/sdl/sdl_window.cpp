// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sdl/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/screen.h"
#include "platform/icon.h"
#include "platform/present.h"
#include "platform/sdl/sdl_x11.h"

namespace {
// Source rows the X server is sent at a time: it copies one band while the
// next is drawn.
constexpr int kShmBandRows = 32;
}  // namespace

bool SdlWindow::open(int scale, std::string& error, bool fullscreen) {
    // The window's surface without GL behind it: a present is then a plain copy
    // into shared memory, and nothing waits for the display's refresh.
    if (!std::getenv("SDL_FRAMEBUFFER_ACCELERATION"))
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Without a Wayland session, probing for one only prints complaints.
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    // With no display SDL quietly picks an invisible driver; that is no display
    // unless it was asked for.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* wanted = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(wanted && std::strcmp(wanted, driver) == 0)) {
        error = "no display";
        return false;
    }
    if (scale == kDefaultScale) scale = defaultScale();
    window_ =
        SDL_CreateWindow("ZUZU II", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         kScreenWidth * scale, kScreenHeight * scale,
                         SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!window_) {
        error = SDL_GetError();
        return false;
    }
    setIcon();
    // SDL's surface is asked for only where our own image cannot be had: it is
    // a second picture of the whole window.
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    if (!shm_.open(window_, w, h) && !SDL_GetWindowSurface(window_)) {
        error = SDL_GetError();
        close();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, kScreenWidth, kScreenHeight);
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 &&
        mode.refresh_rate > 0)
        refresh_ = std::chrono::microseconds(1000000 / mode.refresh_rate);
    shown_.assign(size_t(kScreenWidth) * kScreenHeight, 0);
    shownW_ = shownH_ = 0;
    return true;
}

// The installed icons' picture, so that a dock or Alt+Tab shows the game's own.
void SdlWindow::setIcon() {
    std::vector<uint8_t> rgb = iconPicture(kWindowIconSize);
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormatFrom(rgb.data(), kWindowIconSize, kWindowIconSize, 24,
                                           kWindowIconSize * 3, SDL_PIXELFORMAT_RGB24);
    if (!icon) return;
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
}

void SdlWindow::close() {
    shm_.close();
    if (window_) {
        SDL_StopTextInput();
        SDL_DestroyWindow(window_);
    }
    window_ = nullptr;
}

int SdlWindow::eventFd() const {
    return displayConnectionFd(window_);
}

bool SdlWindow::eventsWaiting() const {
    return eventsQueued(window_);
}

bool SdlWindow::minimised() const {
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED);
}

void SdlWindow::toggleFullscreen() {
    if (!window_) return;
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// A 32-bit picture of the whole window, in the window's pixel format.
struct SdlWindow::Canvas {
    uint8_t* pixels;
    int pitch, w, h;
    uint32_t colours[16];
    uint32_t black;
    int bandRows;  // source rows a band holds at most
};

template <class Send>
bool SdlWindow::draw(const Canvas& c, const uint8_t* indices, bool everything, Send&& send) {
    const int w = c.w, h = c.h;
    // Whole multiples only, centred on black: square pixels stay square.
    const int scale = std::max(1, std::min(w / kScreenWidth, h / kScreenHeight));
    const int left = (w - kScreenWidth * scale) / 2, top = (h - kScreenHeight * scale) / 2;
    const int pw = kScreenWidth * scale, ph = kScreenHeight * scale;
    const auto rowAt = [&](int py) {
        return reinterpret_cast<uint32_t*>(c.pixels + size_t(py) * c.pitch);
    };
    if (w != shownW_ || h != shownH_) everything = true;
    if (everything) {
        // Only the bars around the picture: the picture covers the rest.
        const SDL_Rect bars[4] = {{0, 0, w, top},
                                  {0, top + ph, w, h - top - ph},
                                  {0, top, left, ph},
                                  {left + pw, top, w - left - pw, ph}};
        for (const SDL_Rect& bar : bars) {
            // A window below its minimum size cuts the bars as well as the picture.
            const int x0 = std::max(0, bar.x), x1 = std::min(w, bar.x + bar.w);
            const int y0 = std::max(0, bar.y), y1 = std::min(h, bar.y + bar.h);
            if (x1 <= x0 || y1 <= y0) continue;
            for (int py = y0; py < y1; ++py) std::fill_n(rowAt(py) + x0, x1 - x0, c.black);
            send(SDL_Rect{x0, y0, x1 - x0, y1 - y0});
        }
        shownW_ = w;
        shownH_ = h;
    }
    // A whole multiple that fits leaves the picture inside the window; only a
    // window below its minimum size (some window managers allow one) cuts it.
    const bool inside = pw <= w && ph <= h;
    if (!inside) row_.resize(size_t(kScreenWidth) * scale);
    // Consecutive changed rows make one band, up to the canvas's band height.
    SDL_Rect band{0, 0, 0, 0};
    const auto flush = [&] {
        if (band.h == 0) return;
        const int y0 = std::max(0, band.y), y1 = std::min(h, band.y + band.h);
        if (y1 > y0) send(SDL_Rect{band.x, y0, band.w, y1 - y0});
        band.h = 0;
    };
    for (int y = 0; y < kScreenHeight; ++y) {
        const uint8_t* src = indices + size_t(y) * kScreenWidth;
        uint8_t* seen = shown_.data() + size_t(y) * kScreenWidth;
        if (!everything && std::memcmp(src, seen, kScreenWidth) == 0) {
            flush();
            continue;
        }
        std::memcpy(seen, src, kScreenWidth);
        if (inside) {
            // Expanded once, straight into its first row; the others are copies of it.
            uint32_t* first = rowAt(top + y * scale) + left;
            expandRow(src, first, scale, c.colours);
            for (int k = 1; k < scale; ++k)
                std::memcpy(rowAt(top + y * scale + k) + left, first, size_t(pw) * 4);
        } else {
            expandRow(src, row_.data(), scale, c.colours);
            for (int k = 0; k < scale; ++k) {
                const int py = top + y * scale + k;
                if (py < 0 || py >= h) continue;
                const int from = std::max(0, -left), to = std::min(pw, w - left);
                if (to > from)
                    std::memcpy(rowAt(py) + left + from, row_.data() + from, size_t(to - from) * 4);
            }
        }
        if (band.h > 0 && band.h < c.bandRows * scale) {
            band.h += scale;
        } else {
            flush();
            band = SDL_Rect{std::max(0, left), top + y * scale, std::min(w, pw), scale};
        }
    }
    flush();
    return everything;
}

void SdlWindow::present(const uint8_t* indices, bool everything) {
    if (!window_) return;
    if (shm_.isOpen()) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        // A new size (a resize, fullscreen) needs an image of its own; the
        // window's surface if it cannot be had.
        if ((w != shm_.width() || h != shm_.height()) && !shm_.open(window_, w, h)) shownW_ = 0;
    }
    if (shm_.isOpen()) {
        Canvas c{shm_.pixels(),  shm_.pitch(), shm_.width(), shm_.height(), {},
                 shm_.colour(0), kShmBandRows};
        const uint32_t* shown = shownColours();
        for (int i = 0; i < 16; ++i) c.colours[i] = shm_.colour(shown[i]);
        draw(c, indices, everything, [&](const SDL_Rect& r) { shm_.send(r.x, r.y, r.w, r.h); });
        shm_.finish();
        return;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || surface->format->BytesPerPixel != 4) return;
    SDL_LockSurface(surface);
    Canvas c{static_cast<uint8_t*>(surface->pixels), surface->pitch, surface->w, surface->h, {},
             SDL_MapRGB(surface->format, 0, 0, 0),   kScreenHeight};
    const uint32_t* shown = shownColours();
    for (int i = 0; i < 16; ++i)
        c.colours[i] =
            SDL_MapRGB(surface->format, shown[i] >> 16, (shown[i] >> 8) & 0xFF, shown[i] & 0xFF);
    SDL_Rect bands[kScreenHeight + 4];
    int count = 0;
    const bool all = draw(c, indices, everything, [&](const SDL_Rect& r) { bands[count++] = r; });
    SDL_UnlockSurface(surface);
    if (all)
        SDL_UpdateWindowSurface(window_);
    else if (count > 0)
        SDL_UpdateWindowSurfaceRects(window_, bands, count);
}

int SdlWindow::defaultScale() {
    // Only a started video subsystem knows the desktop; open() calls this after it.
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) return 1;
    return std::clamp(std::min(bounds.w / kScreenWidth, bounds.h / kScreenHeight), 1, kMaxScale);
}
