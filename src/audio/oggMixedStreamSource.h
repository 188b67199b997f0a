// A stream whose 128 buffers are filled by a producer outside the sound layer: the producer takes
// a buffer, fills it with alBufferData, queues it and starts the voice itself.
#pragma once

#include "audio/audioStreamSource.h"

class OggMixedStreamSource : public AudioStreamSource {
  public:
    static constexpr U32 kBufferCount = 128;
    explicit OggMixedStreamSource(const char* name);
    ~OggMixedStreamSource() override;
    bool initStream() override;
    bool updateBuffers() override { return true; }
    void freeStream() override;
    F32 getElapsedTime() override { return 0.0f; }
    F32 getTotalTime() override { return 1.0f; }
    bool seekToTime(F32) override { return false; }
    void pause() override;
    void unpause() override;

    // A fresh buffer while any is unused, then one the voice has finished; 0 when none.
    U32 GetAvailableBuffer();
    bool QueueBuffer(U32 name);

    U32 mBufferNames[kBufferCount] = {};
    bool mBufferInUse[kBufferCount] = {};
    bool mBuffersCreated = false;
};
