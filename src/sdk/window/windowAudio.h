// The speakers: the voice library's main mix, queued to an SDL audio device as it is made. The
// queue is kept short: when it runs dry (the game stalled) it starts again after a short silence,
// and when a stalled game then mixes a burst, what does not fit is dropped, so the sound stays
// with the picture.
#pragma once

#include "platform/types.h"

#include <string>

namespace WindowAudio {

// The queue never holds more than this; a dry queue starts with this much silence.
constexpr U32 kMaxQueuedMs = 120;
constexpr U32 kRestartSilenceMs = 40;

// Opens the default output at the mixer's rate (SDL converts when the device wants another) and
// starts taking the mix. False, with the reason, when there is no device.
bool open(std::string& error);
void close();
bool isOpen();
// Milliseconds of sound waiting in the queue.
U32 queuedMs();
// Stops or restarts the device taking sound from the queue (tests).
void pause(bool paused);
// What the mixer hands over, one frame at a time.
void output(const S16* stereo, U32 frames);

} // namespace WindowAudio
