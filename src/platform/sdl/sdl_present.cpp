// SPDX-License-Identifier: GPL-3.0-or-later
// Presenting: the game thread hands a copy of its screen over in a pause, and
// the main thread shows it once per display refresh, sleeping on the display's
// connection in between.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sdl_platform.h"

namespace sdl_backend {

namespace {

PresentOverlay presentOverlay = nullptr;
void* presentOverlayContext = nullptr;

}  // namespace

// Copies the screen for the presenting thread, which asks for a copy once per
// display refresh and presents it as soon as it comes. Never waits in a pause:
// should that thread hold the copy just then, the next pause hands over instead.
void SdlPlatform::handOver(bool mayWait) {
    if (!graphics_) return;
    std::unique_lock lock(frameMutex_, std::defer_lock);
    if (mayWait)
        lock.lock();
    else if (!lock.try_lock())
        return;
    std::memcpy(back_.data(), screen.pixels, kFrameBytes);
    if (presentOverlay) presentOverlay(back_.data(), presentOverlayContext);
    backKeysReadBy_ = keysReadBy_;
    fresh_ = true;
    wanted_.store(false, std::memory_order_relaxed);
    lock.unlock();
    wakeMain();
}

// SDL's own wait is not used: it sends itself X11 wake-ups that can reach the
// server after the window is gone, and Xlib ends the program for that. The
// main thread sleeps on the display connection instead, until an event comes,
// the game thread has a request, or the next refresh is due.
void SdlPlatform::sleepUntilEvent() {
    // Wake for the next refresh's request, or when an unasked copy may be shown;
    // a copy asked for wakes this thread itself.
    Clock::duration wait = milliseconds(17);
    if (!window_.minimised() && graphics_) {
        if (fresh_)
            wait = lastPresent_ + refreshInterval_ - Clock::now();
        else if (!wanted_.load())
            wait = nextRequest_ - Clock::now();
    }
    // A pad's events come in on no descriptor of ours: look for them often.
    if (padsOpen_.load()) wait = std::min<Clock::duration>(wait, milliseconds(4));
    wait = std::clamp<Clock::duration>(wait, Clock::duration::zero(), milliseconds(17));
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    const timespec timeout{static_cast<time_t>(ns / 1000000000),
                           static_cast<long>(ns % 1000000000)};
    pollfd fds[2] = {{window_.eventFd(), POLLIN, 0}, {wake_, POLLIN, 0}};
    if (fds[0].fd < 0) {
        // Not on X11: look for events every 2 ms.
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, milliseconds(2), [&] { return gameDone_ || request_ != Request::None; });
        return;
    }
    // A present's round trip may have read a key off the connection already.
    if (window_.eventsWaiting()) return;
    if (ppoll(fds, 2, &timeout, nullptr) > 0 && (fds[1].revents & POLLIN)) {
        uint64_t n;
        (void)!read(wake_, &n, sizeof n);
    }
}

// Wakes the main thread from sleepUntilEvent.
void SdlPlatform::wakeMain() {
    const uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
}

// Once per display refresh this thread asks the game for a copy of the screen,
// which the game makes in its next pause, and presents it as soon as it comes:
// a key waits for at most one refresh and one frame. A copy nobody asked for
// (the game waits for a key) is shown when a refresh has passed.
void SdlPlatform::presentIfDue() {
    if (!window_.isOpen() || window_.minimised()) return;
    const Clock::time_point now = Clock::now();
    if (graphics_ && now >= nextRequest_ && !fresh_ && !wanted_.load()) {
        nextRequest_ += refreshInterval_;
        if (nextRequest_ <= now) nextRequest_ = now + refreshInterval_;
        asked_ = true;
        wanted_.store(true, std::memory_order_release);
    }
    const bool due = asked_ || now - lastPresent_ >= refreshInterval_;
    if (!(fresh_ && due) && !mustRepaint_) return;
    Clock::time_point shows = Clock::time_point::min();
    {
        std::lock_guard lock(frameMutex_);
        if (fresh_) {
            std::swap(back_, front_);
            shows = backKeysReadBy_;
            asked_ = false;
        }
        fresh_ = false;
    }
    lastPresent_ = now;
    window_.present(front_.data(), mustRepaint_);
    mustRepaint_ = false;
    if (statsFile_ && shows != Clock::time_point::min()) {
        std::lock_guard lock(probeMutex_);
        keyToScreen_.presented(nanos(shows), nanos(Clock::now()));
    }
}

}  // namespace sdl_backend

void setPresentOverlay(PresentOverlay overlay, void* context) {
    sdl_backend::presentOverlayContext = context;
    sdl_backend::presentOverlay = overlay;
}
