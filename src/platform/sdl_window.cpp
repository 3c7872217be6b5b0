#include "platform/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/present.h"
#include "platform/screen.h"
#include "platform/sdl_x11.h"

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
    if (!window_ || !SDL_GetWindowSurface(window_)) {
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

void SdlWindow::close() {
    if (window_) {
        SDL_StopTextInput();
        SDL_DestroyWindow(window_);
    }
    window_ = nullptr;
}

int SdlWindow::eventFd() const {
    return displayConnectionFd(window_);
}

bool SdlWindow::minimised() const {
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED);
}

void SdlWindow::toggleFullscreen() {
    if (!window_) return;
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void SdlWindow::present(const uint8_t* indices, bool everything) {
    SDL_Surface* surface = window_ ? SDL_GetWindowSurface(window_) : nullptr;
    if (!surface || surface->format->BytesPerPixel != 4) return;
    const int w = surface->w, h = surface->h;
    // Whole multiples only, centred on black: square pixels stay square.
    const int scale = std::max(1, std::min(w / kScreenWidth, h / kScreenHeight));
    const int left = (w - kScreenWidth * scale) / 2, top = (h - kScreenHeight * scale) / 2;
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = SDL_MapRGB(surface->format, kPalette[i] >> 16, (kPalette[i] >> 8) & 0xFF,
                                kPalette[i] & 0xFF);
    if (w != shownW_ || h != shownH_) everything = true;
    if (everything) {
        // Only the bars around the picture: the picture covers the rest.
        const uint32_t black = SDL_MapRGB(surface->format, 0, 0, 0);
        const int pw = kScreenWidth * scale, ph = kScreenHeight * scale;
        const SDL_Rect bars[4] = {{0, 0, w, top},
                                  {0, top + ph, w, h - top - ph},
                                  {0, top, left, ph},
                                  {left + pw, top, w - left - pw, ph}};
        for (const SDL_Rect& r : bars)
            if (r.w > 0 && r.h > 0) SDL_FillRect(surface, &r, black);
        shownW_ = w;
        shownH_ = h;
    }
    // A whole multiple that fits leaves the picture inside the surface; only a
    // window below its minimum size (some window managers allow one) cuts it.
    const bool inside = left >= 0 && top >= 0;
    if (!inside) row_.resize(size_t(kScreenWidth) * scale);
    SDL_LockSurface(surface);
    SDL_Rect bands[kScreenHeight];
    int count = 0;
    const auto rowAt = [&](int py) {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                           size_t(py) * surface->pitch);
    };
    for (int y = 0; y < kScreenHeight; ++y) {
        const uint8_t* src = indices + size_t(y) * kScreenWidth;
        uint8_t* seen = shown_.data() + size_t(y) * kScreenWidth;
        if (!everything && std::memcmp(src, seen, kScreenWidth) == 0) continue;
        std::memcpy(seen, src, kScreenWidth);
        if (inside) {
            // Expanded once, straight into its first row; the others are copies of it.
            uint32_t* first = rowAt(top + y * scale) + left;
            expandRow(src, first, scale, colours);
            for (int k = 1; k < scale; ++k)
                std::memcpy(rowAt(top + y * scale + k) + left, first,
                            size_t(kScreenWidth) * scale * 4);
        } else {
            expandRow(src, row_.data(), scale, colours);
            for (int k = 0; k < scale; ++k) {
                const int py = top + y * scale + k;
                if (py < 0 || py >= h) continue;
                const int from = std::max(0, -left), to = std::min(kScreenWidth * scale, w - left);
                if (to > from)
                    std::memcpy(rowAt(py) + left + from, row_.data() + from, size_t(to - from) * 4);
            }
        }
        // Consecutive changed rows make one band.
        const SDL_Rect r{std::max(0, left), top + y * scale, std::min(w, kScreenWidth * scale),
                         scale};
        if (count > 0 && bands[count - 1].y + bands[count - 1].h == r.y)
            bands[count - 1].h += scale;
        else
            bands[count++] = r;
    }
    SDL_UnlockSurface(surface);
    if (everything) {
        SDL_UpdateWindowSurface(window_);
    } else if (count > 0) {
        for (int i = 0; i < count; ++i) {
            bands[i].y = std::max(0, bands[i].y);
            bands[i].h = std::min(bands[i].h, h - bands[i].y);
        }
        SDL_UpdateWindowSurfaceRects(window_, bands, count);
    }
}

int SdlWindow::defaultScale() {
    // Only a started video subsystem knows the desktop; open() calls this after it.
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) return 1;
    return std::clamp(std::min(bounds.w / kScreenWidth, bounds.h / kScreenHeight), 1, kMaxScale);
}
