#include "platform/sdl_audio.h"

#include <SDL.h>

#include <chrono>

namespace {
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void SdlAudio::open() {
    if (device_ || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec want{}, have{};
    want.freq = ToneRenderer::kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    // 10 ms exactly: drivers that pace themselves in whole milliseconds keep time.
    want.samples = 480;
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

void SdlAudio::toneOn(int hz) {
    if (hz <= 18 || (sounding_ && hz == hz_)) return;
    sounding_ = true;
    hz_ = hz;
    renderer_.push(nowNs(), hz);
}

void SdlAudio::toneOff() {
    if (!sounding_) return;
    sounding_ = false;
    renderer_.push(nowNs(), 0);
}

void SdlAudio::callback(void* self, uint8_t* stream, int len) {
    auto* audio = static_cast<SdlAudio*>(self);
    audio->renderer_.render(reinterpret_cast<int16_t*>(stream), len / 2, nowNs());
}
