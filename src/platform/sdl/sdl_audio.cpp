// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/types.h"

namespace {
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

namespace {

// Sound libraries complain on standard error when there is no sound card; the
// game then simply stays silent, so they are not heard while the device opens.
class QuietStandardError {
  public:
    QuietStandardError() : saved_(dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStandardError() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }

  private:
    int saved_;
};

}  // namespace

void SdlAudio::open() {
    if (device_) return;
    QuietStandardError quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec want{}, have{};
    want.freq = ToneRenderer::kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    // About 12 ms. Drivers that pace themselves by sleeping whole milliseconds
    // (SDL's dummy and disk drivers sleep 11 ms for this) then run a little ahead
    // of real time, which the renderer holds back; one that lagged would have to
    // drop time from the silences.
    want.samples = 575;
    want.callback = callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // No device, no sound, and nothing to say about it.
    if (device_) SDL_PauseAudioDevice(device_, 0);
}

void SdlAudio::close() {
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
}

FRAME_CODE void SdlAudio::toneOn(int hz) {
    if (hz <= 18 || (sounding_ && hz == hz_)) return;
    sounding_ = true;
    hz_ = hz;
    renderer_.push(nowNs(), hz);
}

FRAME_CODE void SdlAudio::toneOff() {
    if (!sounding_) return;
    sounding_ = false;
    renderer_.push(nowNs(), 0);
}

void SdlAudio::callback(void* self, uint8_t* stream, int len) {
    auto* audio = static_cast<SdlAudio*>(self);
    const int64_t wait =
        audio->renderer_.render(reinterpret_cast<int16_t*>(stream), len / 2, nowNs());
    // Only a device that runs ahead of real time is ever held here.
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(wait, 30'000'000)));
}
