/*
 * Keeps a fixed pool of OpenAL buffers for a producer that fills and queues them itself.
 * initStream creates the pool, GetAvailableBuffer hands out names, QueueBuffer puts a filled one
 * on the voice, and freeStream gives the pool back. mBuffersCreated guards the pool, so freeing
 * twice does nothing.
 */
#include "audio/oggMixedStreamSource.h"

#include "audio/kioal.h"

OggMixedStreamSource::OggMixedStreamSource(const char* name) : AudioStreamSource(name) {}

OggMixedStreamSource::~OggMixedStreamSource() {
    if (mReady)
        freeStream();
}

bool OggMixedStreamSource::initStream() {
    alSourceStop(mSource);
    alSourcei(mSource, AL_BUFFER, 0);
    // Clears any stale error, so the check below reflects alGenBuffers alone.
    alGetError();
    U32 names[kBufferCount] = {};
    alGenBuffers(kBufferCount, names);
    if (alGetError() != AL_NO_ERROR)
        return false;
    for (U32 i = 0; i < kBufferCount; ++i) {
        mBufferNames[i] = names[i];
        mBufferInUse[i] = false;
    }
    mBuffersCreated = true;
    alSourcei(mSource, AL_LOOPING, 0);
    mReady = true;
    return true;
}

void OggMixedStreamSource::freeStream() {
    if (!mBuffersCreated)
        return;
    // Buffers still attached to a source cannot be deleted, so the voice is stopped and its queue
    // dropped first.
    alSourceStop(mSource);
    alSourcei(mSource, AL_BUFFER, 0);
    alDeleteBuffers(kBufferCount, mBufferNames);
    alGetError();
    for (U32 i = 0; i < kBufferCount; ++i) {
        mBufferNames[i] = 0;
        mBufferInUse[i] = false;
    }
    mBuffersCreated = false;
}

U32 OggMixedStreamSource::GetAvailableBuffer() {
    if (!mBuffersCreated)
        return 0;
    for (U32 i = 0; i < kBufferCount; ++i) {
        if (!mBufferInUse[i]) {
            mBufferInUse[i] = true;
            return mBufferNames[i];
        }
    }
    // Reached once all 128 slots have been handed out; from then on names come back only from the
    // voice's finished buffers.
    alGetError();
    int processed = 0;
    alGetSourcei(mSource, AL_BUFFERS_PROCESSED, &processed);
    if (processed <= 0)
        return 0;
    U32 name = 0;
    alSourceUnqueueBuffers(mSource, 1, &name);
    return alGetError() == AL_NO_ERROR ? name : 0;
}

bool OggMixedStreamSource::QueueBuffer(U32 name) {
    alGetError();
    alSourceQueueBuffers(mSource, 1, &name);
    return alGetError() == AL_NO_ERROR;
}

void OggMixedStreamSource::pause() {
    alSourcePause(mSource);
}

void OggMixedStreamSource::unpause() {
    alSourcePlay(mSource);
}
