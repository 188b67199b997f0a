/*
 * Feeds 16-bit stereo frames to one SDL audio device through SDL's own queue instead of a
 * callback. Opening starts the audio subsystem and the device before output is registered with the
 * mixer, and closing unregisters it before the device goes. The device id is the shared state:
 * while it is zero, output and pause do nothing and the queue reads as empty.
 */
#include "sdk/window/windowAudio.h"

#include "sdk/ax/AX.h"

#include <SDL.h>

#include <vector>

namespace {

constexpr U32 kBytesPerFrame = 4; // 16-bit stereo
constexpr U32 kBytesPerMs = AX_OUTPUT_RATE / 1000 * kBytesPerFrame;

SDL_AudioDeviceID gDevice = 0;

} // namespace

namespace WindowAudio {

bool open(std::string& error) {
    if (gDevice)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = AX_OUTPUT_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    SDL_AudioSpec have{};
    gDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!gDevice) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    AXHostSetOutput(output);
    SDL_PauseAudioDevice(gDevice, 0);
    return true;
}

void close() {
    if (!gDevice)
        return;
    AXHostSetOutput(nullptr);
    SDL_CloseAudioDevice(gDevice);
    gDevice = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool isOpen() {
    return gDevice != 0;
}

U32 queuedMs() {
    return gDevice ? SDL_GetQueuedAudioSize(gDevice) / kBytesPerMs : 0;
}

void pause(bool paused) {
    if (gDevice)
        SDL_PauseAudioDevice(gDevice, paused ? 1 : 0);
}

void output(const S16* stereo, U32 frames) {
    if (!gDevice || !stereo)
        return;
    const U32 bytes = frames * kBytesPerFrame;
    U32 queued = SDL_GetQueuedAudioSize(gDevice);
    if (queued == 0) {
        static const std::vector<U8> silence(kRestartSilenceMs * kBytesPerMs, 0);
        SDL_QueueAudio(gDevice, silence.data(), U32(silence.size()));
        queued = U32(silence.size());
    }
    // A chunk that does not fit is dropped whole, not cut. After a dry queue the 40 ms of silence
    // counts too, which leaves 80 ms for sound.
    if (queued + bytes > kMaxQueuedMs * kBytesPerMs)
        return;
    SDL_QueueAudio(gDevice, stereo, bytes);
}

} // namespace WindowAudio
