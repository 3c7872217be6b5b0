// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sdl/sdl_x11_shm.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstring>

#include "platform/sdl/sdl_x11.h"

struct X11ShmImage::State {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};  // the image points at it: it stays where it is
    bool attached = false;
    long unflushed = 0;
    unsigned long red = 0, green = 0, blue = 0, unused = 0;  // the visual's masks

    ~State() {
        if (gc) XFreeGC(display, gc);
        if (attached) {
            XShmDetach(display, &segment);
            XSync(display, False);
        }
        if (image) {
            image->data = nullptr;  // the segment's, not Xlib's to free
            XDestroyImage(image);
        }
        if (segment.shmaddr) shmdt(segment.shmaddr);
    }
};

namespace {

// Half a megabyte: every band of a whole screen at scale 3.
constexpr long kFlushPixels = 128 * 1024;

bool attachRefused = false;

int noteAttachError(Display*, XErrorEvent*) {
    attachRefused = true;
    return 0;
}

// One 8-bit channel into the bits of its mask.
uint32_t channel(uint32_t value, unsigned long mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask), bits = std::popcount(mask);
    const uint32_t v = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
    return static_cast<uint32_t>((static_cast<unsigned long>(v) << shift) & mask);
}

}  // namespace

X11ShmImage::X11ShmImage() = default;
X11ShmImage::~X11ShmImage() = default;

bool X11ShmImage::open(SDL_Window* window, int w, int h) {
    close();
    Display* display = nullptr;
    Window xwindow = 0;
    if (w <= 0 || h <= 0 || !x11Window(window, display, xwindow)) return false;
    // A server on another machine would look for the memory in its own: only a
    // display on this one.
    const char* name = DisplayString(display);
    if (!name || !(name[0] == ':' || std::strncmp(name, "unix:", 5) == 0)) return false;
    if (!XShmQueryExtension(display)) return false;
    // SDL gives its windows a DirectColor visual where there is one, with
    // straight ramps: its pixels are then made as true colour's are.
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, xwindow, &a) || !a.visual ||
        (a.visual->c_class != TrueColor && a.visual->c_class != DirectColor))
        return false;

    auto s = std::make_unique<State>();
    s->display = display;
    s->window = xwindow;
    s->red = a.visual->red_mask;
    s->green = a.visual->green_mask;
    s->blue = a.visual->blue_mask;
    // A depth of 32 has alpha in the bits no colour uses: opaque.
    if (a.depth == 32) s->unused = ~(s->red | s->green | s->blue) & 0xFFFFFFFFul;
    s->image = XShmCreateImage(display, a.visual, static_cast<unsigned>(a.depth), ZPixmap, nullptr,
                               &s->segment, static_cast<unsigned>(w), static_cast<unsigned>(h));
    const int ours = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    if (!s->image || s->image->bits_per_pixel != 32 || s->image->byte_order != ours) return false;
    s->segment.shmid = shmget(IPC_PRIVATE, size_t(s->image->bytes_per_line) * h, IPC_CREAT | 0600);
    if (s->segment.shmid < 0) return false;
    void* memory = shmat(s->segment.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(s->segment.shmid, IPC_RMID, nullptr);
        return false;
    }
    s->segment.shmaddr = s->image->data = static_cast<char*>(memory);
    s->segment.readOnly = False;
    // Xlib's own handler would end the program over a refusal; SDL's, which ours
    // stands in for, comes back afterwards.
    attachRefused = false;
    XErrorHandler previous = XSetErrorHandler(noteAttachError);
    const bool asked = XShmAttach(display, &s->segment);
    XSync(display, False);
    XSetErrorHandler(previous);
    // Gone once the last of us and the server lets go, so a crash leaks nothing.
    shmctl(s->segment.shmid, IPC_RMID, nullptr);
    if (!asked || attachRefused) return false;
    s->attached = true;
    s->gc = XCreateGC(display, s->window, 0, nullptr);
    if (!s->gc) return false;
    state_ = std::move(s);
    return true;
}

void X11ShmImage::close() {
    state_.reset();
}

int X11ShmImage::width() const {
    return state_->image->width;
}

int X11ShmImage::height() const {
    return state_->image->height;
}

uint8_t* X11ShmImage::pixels() const {
    return reinterpret_cast<uint8_t*>(state_->image->data);
}

int X11ShmImage::pitch() const {
    return state_->image->bytes_per_line;
}

uint32_t X11ShmImage::colour(uint32_t rgb) const {
    return channel(rgb >> 16, state_->red) | channel((rgb >> 8) & 0xFF, state_->green) |
           channel(rgb & 0xFF, state_->blue) | static_cast<uint32_t>(state_->unused);
}

void X11ShmImage::send(int x, int y, int w, int h) {
    State& s = *state_;
    XShmPutImage(s.display, s.window, s.gc, s.image, x, y, x, y, static_cast<unsigned>(w),
                 static_cast<unsigned>(h), False);
    // A big band goes out now, so the server copies it while the next one is
    // drawn; small ones (a race frame's) wait for finish, a flush costs more than
    // their copy.
    s.unflushed += long(w) * h;
    if (s.unflushed >= kFlushPixels) {
        XFlush(s.display);
        s.unflushed = 0;
    }
}

void X11ShmImage::finish() {
    XSync(state_->display, False);
    state_->unflushed = 0;
}
