// SPDX-License-Identifier: GPL-3.0-or-later
// Animated GIFs of the screen: the 16-colour palette, and after the first picture
// only the rectangle that changed, each picture shown for its own time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "replay/replay.h"

struct GifFileType;

class GifWriter {
  public:
    GifWriter() = default;
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;
    ~GifWriter();

    // Writes under a temporary name beside `path`, which the GIF takes only once
    // finish() succeeds: a failure leaves no partial file and any earlier GIF as
    // it was.
    bool open(const std::string& path, std::string& error);
    // A 640 x 480 picture of palette indices, taken at `ms` from the start; it is
    // shown until the next one's time (or finish's).
    bool add(const uint8_t* pixels, int64_t ms);
    bool finish(int64_t endMs, std::string& error);

  private:
    bool writePending(int64_t untilMs);

    void abandon();

    GifFileType* gif_ = nullptr;
    std::string path_, temp_;
    int held_ = -1;                 // the temporary file, kept open to sync it and hold its lock
    std::vector<uint8_t> shown_;    // the picture as the GIF shows it so far
    std::vector<uint8_t> pending_;  // the next picture, waiting for its length
    int64_t pendingMs_ = -1;
    bool wroteAny_ = false;
    int64_t writtenCs_ = 0;  // the GIF's clock, in its hundredths
};

struct ReplayGifOptions {
    int every = 11;  // one picture per 11 frames of 3 ms: some 30 a second
    int lap = 0;     // 0: the whole race; 1..3: only that lap
};

// The replay's race, run headless from the track in trackDir, as a GIF.
bool writeReplayGif(const Replay& r, const std::string& trackDir, const std::string& out,
                    const ReplayGifOptions& options, std::string& error);
