// SPDX-License-Identifier: GPL-3.0-or-later
#include "replay_gif.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/file_aside.h"
#include "pc/screen.h"
#include "platform/headless/headless.h"
#include "platform/present.h"
#include "race/race.h"
#include "replay/replay.h"

namespace {

// Runs a replay headless and writes its frames as an animated GIF. writeReplayGif picks the frames
// and gives them, with times counted from the first one, to GifWriter, which holds each picture
// back until the next one or the end tells how long it is shown. The order is open, add with times
// that do not go back, then finish. Everything goes to a temporary file beside the target, which
// takes the target's name only when finish succeeds.
constexpr size_t kPixels = size_t(kScreenWidth) * kScreenHeight;

// GifErrorString gives null for a code it does not know, and a std::string must not be made from
// that.
std::string gifError(int code) {
    const char* s = GifErrorString(code);
    return s ? s : "GIF error " + std::to_string(code);
}

}  // namespace

GifWriter::~GifWriter() {
    abandon();
}

// Can be called again at any point, since gif_ and held_ are reset once dealt with. A held_ of -1
// means there is no temporary file to remove.
void GifWriter::abandon() {
    if (gif_) EGifCloseFile(gif_, nullptr);
    gif_ = nullptr;
    if (held_ >= 0) {
        ::unlink(temp_.c_str());
        ::close(held_);
        held_ = -1;
    }
}

bool GifWriter::open(const std::string& path, std::string& error) {
    abandon();
    struct stat st {};
    // A directory is refused here because the rename would otherwise fail only in finish, after
    // the whole race had run.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "cannot write " + path + ": " + std::strerror(EISDIR);
        return false;
    }
    path_ = path;
    held_ = openTemporaryBeside(path, temp_);
    // EGifCloseFile closes the descriptor it was given, so the library gets a duplicate and held_
    // stays open for the fsync in finish.
    const int fd = held_ < 0 ? -1 : ::dup(held_);
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        abandon();
        return false;
    }
    // A picture is for showing, as the player's umask allows.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(held_, 0666 & ~mask);
    int err = 0;
    gif_ = EGifOpenFileHandle(fd, &err);
    if (!gif_) {
        ::close(fd);
        error = "cannot write " + path + ": " + gifError(err);
        abandon();
        return false;
    }
    // Each colour is packed as red, green, blue from the high byte down, and the casts keep the
    // low eight bits: 0xAA5500 gives 0xAA, 0x55, 0x00.
    GifColorType colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = {static_cast<GifByteType>(shownColours()[i] >> 16),
                      static_cast<GifByteType>(shownColours()[i] >> 8),
                      static_cast<GifByteType>(shownColours()[i])};
    ColorMapObject* map = GifMakeMapObject(16, colours);
    // Has to come before the screen descriptor, which writes the version header; the extensions
    // below need the later GIF version.
    EGifSetGifVersion(gif_, true);
    bool ok = map && EGifPutScreenDesc(gif_, kScreenWidth, kScreenHeight, 4, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    // Loop for ever.
    static const GifByteType app[] = "NETSCAPE2.0";
    static const GifByteType loop[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif_, 11, app) == GIF_OK &&
         EGifPutExtensionBlock(gif_, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif_) == GIF_OK;
    if (!ok) error = "cannot write " + path + ": " + gifError(gif_->Error);
    shown_.assign(kPixels, 0);
    return ok;
}

bool GifWriter::add(const uint8_t* pixels, int64_t ms) {
    // The new picture's time is the end of the waiting one. A negative pendingMs_ means that none
    // waits.
    if (pendingMs_ >= 0 && !writePending(ms)) return false;
    pending_.assign(pixels, pixels + kPixels);
    pendingMs_ = ms;
    return true;
}

bool GifWriter::writePending(int64_t untilMs) {
    // Delays add up to the real time, rounded once, not once per picture.
    const int64_t untilCs = (untilMs + 5) / 10;
    // In hundredths of a second: pictures at 0, 55 and 110 ms get delays of 6 and 5, 11 in all,
    // where rounding each alone would give 12. The field holds 16 bits, and time cut off by the
    // clamp carries over to the next picture.
    const int delay = static_cast<int>(std::clamp<int64_t>(untilCs - writtenCs_, 0, 65535));
    writtenCs_ += delay;
    const bool first = !wroteAny_;
    int x0 = kScreenWidth, y0 = kScreenHeight, x1 = -1, y1 = -1;
    for (int y = 0; y < kScreenHeight; ++y) {
        const uint8_t* a = &pending_[size_t(y) * kScreenWidth];
        const uint8_t* b = &shown_[size_t(y) * kScreenWidth];
        if (!first && std::memcmp(a, b, kScreenWidth) == 0) continue;
        int l = 0, r = kScreenWidth - 1;
        // The row is known to differ by now, so both scans stop inside it. The first picture has
        // nothing to compare with and takes full rows.
        if (!first) {
            while (a[l] == b[l]) ++l;
            while (a[r] == b[r]) --r;
        }
        x0 = std::min(x0, l);
        x1 = std::max(x1, r);
        y0 = std::min(y0, y);
        y1 = y;
    }
    // An unchanged picture still takes its place and its time: one pixel of it.
    if (x1 < 0) x0 = x1 = y0 = y1 = 0;
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    // Within the rectangle, what did not change is left to show through, in a
    // colour the new pixels do not use: long runs of it pack small.
    bool used[16] = {};
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) used[pending_[size_t(y) * kScreenWidth + x] & 15] = true;
    // Ends as the lowest unused colour: with 0, 1 and 3 used it is 2. With all 16 used, or for the
    // first picture, there is none and the pixels are written as they are.
    int clear = NO_TRANSPARENT_COLOR;
    for (int c = 15; c >= 0 && !first; --c)
        if (!used[c]) clear = c;
    // The earlier picture must stay on the canvas, or the pixels outside the rectangle and the
    // see-through ones would have nothing beneath them.
    GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, delay, clear};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_OK) return false;
    if (EGifPutImageDesc(gif_, x0, y0, w, h, false, nullptr) != GIF_OK) return false;
    std::vector<uint8_t> row(w);
    for (int y = y0; y <= y1; ++y) {
        const uint8_t* now = &pending_[size_t(y) * kScreenWidth + x0];
        const uint8_t* was = &shown_[size_t(y) * kScreenWidth + x0];
        for (int x = 0; x < w; ++x)
            row[x] = clear != NO_TRANSPARENT_COLOR && now[x] == was[x] ? clear : now[x];
        if (EGifPutLine(gif_, row.data(), w) != GIF_OK) return false;
    }
    std::swap(shown_, pending_);
    wroteAny_ = true;
    return true;
}

bool GifWriter::finish(int64_t endMs, std::string& error) {
    bool ok = pendingMs_ < 0 || writePending(endMs);
    pendingMs_ = -1;
    int err = 0;
    // Closing writes the trailer and flushes the library's buffer, so it must precede the fsync;
    // the rename comes last, so the target name never points to a half-written file.
    if (EGifCloseFile(gif_, &err) != GIF_OK) ok = false;
    gif_ = nullptr;
    if (!ok) {
        error = "cannot write " + path_ + ": " + gifError(err);
    } else if (::fsync(held_) != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        ok = false;
    }
    if (ok) {
        ::close(held_);
        // Keeps the abandon below from unlinking the temporary name after it has been renamed.
        held_ = -1;
    }
    abandon();
    return ok;
}

bool writeReplayGif(const Replay& r, const std::string& trackDir, const std::string& out,
                    const ReplayGifOptions& options, std::string& error) {
    GifWriter gif;
    if (!gif.open(out, error)) return false;
    HeadlessPlatform headless;
    headless.limits = HeadlessPlatform::kAnyRace;
    // At least 1, as it divides below; 3 takes frames 0, 3, 6 and so on of the lap.
    const int every = std::max(1, options.every);
    int64_t startMs = -1, endMs = -1;
    uint32_t taken = 0;
    bool ok = true;
    ReplayRunOptions run;
    run.onFrame = [&](uint32_t frame) {
        const bool inLap = options.lap == 0 || raceState.lap == options.lap;
        if (!inLap) {
            // The first frame outside the lap fixes the end, which gives the last picture its
            // delay and stops further ones being added.
            if (startMs >= 0 && endMs < 0) endMs = headless.nowMs;
            return;
        }
        if (startMs < 0) startMs = headless.nowMs;
        if (taken++ % every == 0 && endMs < 0)
            ok = gif.add(&screen.pixels[0][0], headless.nowMs - startMs) && ok;
        (void)frame;
    };
    const std::vector<std::string> d = runReplay(r, trackDir, headless, run);
    if (!d.empty()) {
        error = "the race did not run as recorded: " + d.front();
        // Leaving early lets the destructor of gif remove the temporary file, so whatever was at
        // out stays as it was.
        return false;
    }
    if (startMs < 0) {
        error = "lap " + std::to_string(options.lap) + " was never driven in this race";
        return false;
    }
    // No frame came after the lap, as when the whole race is taken, so the clock at the end of the
    // run closes it.
    if (endMs < 0) endMs = headless.nowMs;
    if (!ok) {
        error = "cannot write " + out;
        return false;
    }
    return gif.finish(endMs - startMs, error);
}
