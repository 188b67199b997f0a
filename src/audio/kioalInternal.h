// Records of the audio-library emulation, shared by its buffer and source half (kioal.cpp) and
// its voice half (kioalVoice.cpp). Voice addresses are 64-bit on the host.
#pragma once

#include "audio/kioal.h"
#include "platform/types.h"

struct AXVPB;
struct TKioalBuffer;

// `position` belongs to the entry, not the buffer, so one buffer can sit in several queues, each
// at its own place.
struct TKioalBufferEntry {
    TKioalBuffer* buffer;
    U32 position; // bytes consumed from each channel
    TKioalBufferEntry* next;
};

// voiceFormat 0 means ADPCM, whose channelData begins with a 64-byte header that
// sourceAcquireVoice reads. Any other format is PCM, copied out by sourceFillBuffer.
struct TKioalBuffer {
    TKioalBuffer* next = nullptr;
    TKioalBuffer* prev = nullptr;
    U32 name = 0;
    U8* channelData[2] = {nullptr, nullptr};
    S32 voiceFormat = 0;
    U32 bytesPerChannel = 0;
    U32 allocSize = 0;
    U32 frequency = 0;
    U32 bits = 0;
    U32 channels = 0;
    U32 useCount = 0;
};

struct TKioalSource {
    TKioalSource* next = nullptr;
    TKioalSource* prev = nullptr;
    U32 name = 0;
    TKioalBufferEntry* queueHead = nullptr;
    TKioalBufferEntry* queueTail = nullptr;
    // The entry sourceFillBuffer reads next. It is null once a non-looping queue has run out,
    // while queueHead still holds the played entries.
    TKioalBufferEntry* queueCurrent = nullptr;
    AXVPB* voice[2] = {nullptr, nullptr};
    U8* ring[2] = {nullptr, nullptr};
    U32 queuedCount = 0;
    U32 processedCount = 0;
    U64 startAddr = 0;
    // First address of the ring's second half on channel 0, counted in samples for PCM.
    // kioalCallback compares the play position with it to see which half is free.
    U64 midAddr = 0;
    U64 channelStart[2] = {0, 0}; // each channel's start address, for restarts
    // Zeros written per channel after the queue ran dry. At a full ring's worth the source turns
    // AL_STOPPED, so the last real samples are heard first.
    U32 silentBytes = 0;
    // The half due for refill next, 0 or 1.
    U32 fillHalf = 0;
    F32 position[3] = {0, 0, 0};
    F32 velocity[3] = {0, 0, 0};
    F32 direction[3] = {0, 0, 0};
    S32 sourceType = AL_UNDETERMINED;
    S32 state = AL_INITIAL;
    F32 coneInnerAngle = 360.0f;
    F32 coneOuterAngle = 360.0f;
    F32 pitch = 1.0f;
    F32 gain = 1.0f;
    F32 minGain = 0.0f;
    F32 maxGain = 1.0f;
    F32 maxDistance = 1000000.0f;
    F32 rolloffFactor = 1.0f;
    F32 coneOuterGain = 0.0f;
    F32 referenceDistance = 1.0f;
    // Bit n routes the source to remote n; any bit set silences the main left and right mix.
    U32 remoteMask = 0;
    S32 voiceFormat = 0;
    U32 frequency = 0;
    U32 bits = 0;
    U32 channels = 0;
    bool looping = false;
    bool relative = false;
    // Makes kioalCallback recompute the mix of a playing source; sourceUpdate clears it.
    bool dirty = true;
    bool hasFormat = false;
};

struct TKioalDevice;

struct TKioalContext {
    U32 tag = 0xABCD1234;
    TKioalContext* next = nullptr;
    TKioalContext* prev = nullptr;
    TKioalDevice* device = nullptr;
    TKioalBuffer* buffers = nullptr;
    TKioalSource* sources = nullptr;
    F32 listenerPosition[3] = {0, 0, 0};
    F32 listenerVelocity[3] = {0, 0, 0};
    F32 listenerAt[3] = {0, 0, -1};
    F32 listenerUp[3] = {0, 1, 0};
    F32 listenerGain = 1.0f;
    S32 distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
};

struct TKioalDevice {
    U32 tag = 0x24681234;
    TKioalContext* contexts = nullptr;
};

extern TKioalContext* g_context;
extern U32 g_bufferMemUsed;
extern U32 g_bufferCount;
extern U32 g_sourceCount;
extern U32 g_voiceCount;
extern U64 g_axCallbackTicks;
extern U64 g_axCallbackCount;

// Voice half.
void sourceAcquireVoice(TKioalSource* source, U32 channel, U32 channelCount);
void sourceReleaseVoices(TKioalSource* source);
void sourceRefreshVoices(TKioalSource* source);
void sourceUpdate(TKioalSource* source);
void sourceFillBuffer(TKioalSource* source, U32 half);
void kioalCallback();
void voiceDropCallback(void* voice);

// Queue entries left in the pool (tests).
U32 kioalFreeQueueEntries();
