/*
 * Implements an OpenAL-style interface on top of AX voices. Buffers and sources are records in
 * linked lists of the current context, found by number; a source plays a queue of entries, each
 * pointing at a buffer and counted in that buffer's useCount, which blocks refilling and deleting
 * it. alcOpenDevice must come first because it creates the heap the entries come from, and a
 * context must be current before names are generated. Calls that change a queue or a play state do
 * so with interrupts disabled, and failures are left in one error slot for alGetError.
 */
#include "audio/kioalInternal.h"

#include "platform/platformMemory.h"
#include "sdk/ai/AI.h"
#include "sdk/ax/AX.h"
#include "sdk/ax/AXAdpcm.h"
#include "sdk/mem/mem.h"
#include "sdk/midi/seq.h"
#include "sdk/os/os.h"

#include <cstring>
#include <strings.h>

TKioalContext* g_context = nullptr;
U32 g_bufferMemUsed = 0;
U32 g_bufferCount = 0;
U32 g_sourceCount = 0;

namespace {

int g_error = AL_NO_ERROR;
// Names start at 1 because 0 stands for "no buffer" in the lookups and in alSourcei(AL_BUFFER).
U32 g_alBufferName = 1;
U32 g_alSourceName = 1;
MEMHeapHandle g_bufferEntryHeap = nullptr;
void* g_bufferEntryBlock = nullptr;
// Bytes for the queue entries of all sources together, so many long queues compete for the same
// space; one file stream alone takes up to 16 entries.
constexpr U32 kEntryHeapSize = 0x3000;

// Holds the interrupt guard for one scope.
struct InterruptGuard {
    // The previous level is saved and put back, so guards nest: alcCloseDevice holds one while
    // contextDelete takes its own.
    BOOL level = OSDisableInterrupts();
    ~InterruptGuard() { OSRestoreInterrupts(level); }
};

// One slot for the whole library: a later error replaces an earlier one that has not been read.
void setError(int e) {
    g_error = e;
}

// A linear search of the current context only; without a context no name is found, so callers
// report AL_INVALID_NAME.
TKioalBuffer* findBuffer(U32 name) {
    if (!g_context || name == 0)
        return nullptr;
    for (TKioalBuffer* b = g_context->buffers; b; b = b->next)
        if (b->name == name)
            return b;
    return nullptr;
}

TKioalSource* findSource(U32 name) {
    if (!g_context || name == 0)
        return nullptr;
    for (TKioalSource* s = g_context->sources; s; s = s->next)
        if (s->name == name)
            return s;
    return nullptr;
}

// Unknown names are refused with AL_INVALID_NAME and change nothing.
TKioalBuffer* bufferOrError(U32 name) {
    TKioalBuffer* b = findBuffer(name);
    if (!b)
        setError(AL_INVALID_NAME);
    return b;
}

TKioalSource* sourceOrError(U32 name) {
    TKioalSource* s = findSource(name);
    if (!s)
        setError(AL_INVALID_NAME);
    return s;
}

// Needs a current context; the listener calls check for one before they come here.
void markAllDirty() {
    for (TKioalSource* s = g_context->sources; s; s = s->next)
        s->dirty = true;
}

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters: 00 00 01 00 gives 256.
U32 be32(const U8* p) {
    return U32(p[0]) << 24 | U32(p[1]) << 16 | U32(p[2]) << 8 | p[3];
}

// An ADPCM channel block fits its share of the data: header plus the frames of its sample count.
bool adpcmBlockFits(const U8* block, U32 bytes) {
    // Below 64 bytes there is no whole header, so the sample count at its start is not even read.
    // If the frames of that count take 80 bytes, the block needs at least 144.
    if (bytes < 64)
        return false;
    U32 samples = be32(block);
    return samples > 0 && 64 + adpcmFrameBytes(samples) <= bytes;
}

// Pushes an empty record on the front of the list; g_context must be set. The buffer has no
// channels and no data until alBufferData fills it.
TKioalBuffer* bufferCreate() {
    TKioalBuffer* b = new TKioalBuffer;
    b->name = g_alBufferName++;
    b->next = g_context->buffers;
    if (b->next)
        b->next->prev = b;
    g_context->buffers = b;
    ++g_bufferCount;
    return b;
}

// Does not look at useCount: the caller makes sure that no queue entry still points here, since
// freeEntry would otherwise write to a deleted record.
void bufferDelete(TKioalBuffer* b) {
    if (b->prev)
        b->prev->next = b->next;
    else
        g_context->buffers = b->next;
    if (b->next)
        b->next->prev = b->prev;
    // One free is enough for stereo too, because channelData[1] points into the same block.
    if (b->channelData[0]) {
        _kioFree(b->channelData[0]);
        g_bufferMemUsed -= b->allocSize;
    }
    delete b;
    --g_bufferCount;
}

TKioalSource* sourceCreate() {
    TKioalSource* s = new TKioalSource;
    s->name = g_alSourceName++;
    s->next = g_context->sources;
    if (s->next)
        s->next->prev = s;
    g_context->sources = s;
    ++g_sourceCount;
    return s;
}

// The use count goes down first, while the entry can still be read; after the free its memory
// belongs to the heap again.
void freeEntry(TKioalBufferEntry* e) {
    --e->buffer->useCount;
    MEMFreeToUnitHeap(g_bufferEntryHeap, e);
}

} // namespace

// Empties the queue and forgets its format, so the next buffer queued sets a new one. The play
// state and the voices are left alone; callers that need them changed do it themselves.
void sourceDeleteBufferQueue(TKioalSource* s) {
    for (TKioalBufferEntry* e = s->queueHead; e;) {
        // Read before freeEntry gives the entry back to the heap.
        TKioalBufferEntry* next = e->next;
        freeEntry(e);
        e = next;
    }
    s->queueHead = s->queueTail = s->queueCurrent = nullptr;
    s->queuedCount = s->processedCount = 0;
    s->channels = 0;
    s->hasFormat = false;
}

namespace {

// Appends one entry for b at the tail and returns false with AL_OUT_OF_MEMORY when the entry heap
// is used up, before anything in the source has changed.
bool sourceQueueBuffer(TKioalSource* s, TKioalBuffer* b) {
    auto* e = static_cast<TKioalBufferEntry*>(MEMAllocFromUnitHeap(g_bufferEntryHeap));
    if (!e) {
        setError(AL_OUT_OF_MEMORY);
        return false;
    }
    // The first buffer that holds data fixes the format of the queue; a buffer not filled yet has
    // 0 channels and leaves the choice to a later one. Voices set up for the former format are
    // released before the fields change.
    if (!s->hasFormat && b->channels != 0) {
        sourceReleaseVoices(s);
        s->voiceFormat = b->voiceFormat;
        s->frequency = b->frequency;
        s->bits = b->bits;
        s->channels = b->channels;
        s->hasFormat = true;
    }
    e->buffer = b;
    e->position = 0;
    e->next = nullptr;
    ++b->useCount;
    if (s->queueTail)
        s->queueTail->next = e;
    else
        s->queueHead = e;
    s->queueTail = e;
    // A null queueCurrent means that there is nothing left to play, so the new entry becomes the
    // next one to be read.
    if (!s->queueCurrent)
        s->queueCurrent = e;
    ++s->queuedCount;
    // On a source that is not running the entry counts as processed at once and can be unqueued
    // again; startSource sets the count back to 0.
    if (s->state == AL_STOPPED || s->state == AL_INITIAL)
        ++s->processedCount;
    s->silentBytes = 0;
    sourceRefreshVoices(s);
    return true;
}

void sourceDelete(TKioalSource* s) {
    if (s->prev)
        s->prev->next = s->next;
    else
        g_context->sources = s->next;
    if (s->next)
        s->next->prev = s->prev;
    // Dropping the queue lowers the use counts, which lets the buffers be deleted afterwards.
    sourceDeleteBufferQueue(s);
    sourceReleaseVoices(s);
    delete s;
    --g_sourceCount;
}

void contextDelete(TKioalContext* c) {
    InterruptGuard guard;
    TKioalContext* saved = g_context;
    g_context = c; // the record helpers work on the current context
    // Sources go before buffers: deleting a source lowers useCount in the buffers it has queued,
    // which must still exist then.
    while (c->sources)
        sourceDelete(c->sources);
    while (c->buffers)
        bufferDelete(c->buffers);
    // The caller's context comes back unless it is the one being deleted; then no context is
    // current.
    g_context = saved == c ? nullptr : saved;
    if (c->device) {
        if (c->prev)
            c->prev->next = c->next;
        else
            c->device->contexts = c->next;
        if (c->next)
            c->next->prev = c->prev;
    }
    delete c;
}

// Starts, restarts or resumes. A paused source keeps its positions and goes on from there; in any
// other state the queue is rewound to its head and no entry counts as processed. The caller holds
// the interrupt guard.
void startSource(TKioalSource* s) {
    // Nothing to play: the source ends up stopped, so code that polls the state does not wait for
    // an end that never comes.
    if (!s->queueHead && !s->looping) {
        s->state = AL_STOPPED;
        return;
    }
    if (s->state != AL_PAUSED) {
        for (TKioalBufferEntry* e = s->queueHead; e; e = e->next)
            e->position = 0;
        s->queueCurrent = s->queueHead;
        s->processedCount = 0;
        // A source that is already playing still has voices running in the old data, so they are
        // moved back to the start as well.
        if (s->state == AL_PLAYING) {
            for (U32 c = 0; c < 2; ++c)
                if (s->voice[c])
                    AXSetVoiceCurrentAddr(s->voice[c], s->channelStart[c]);
            if (s->voice[0] && s->ring[0] && s->hasFormat) {
                // A PCM restart refills both halves from the rewound queue.
                s->silentBytes = 0;
                sourceFillBuffer(s, 0);
                sourceFillBuffer(s, 1);
                s->fillHalf = 0;
            }
        }
    }
    s->state = AL_PLAYING;
    sourceRefreshVoices(s);
}

// Checks the whole list before the caller touches a source, so one bad name makes the call change
// nothing.
bool checkSources(U32 n, const U32* names) {
    for (U32 i = 0; i < n; ++i) {
        if (!findSource(names[i])) {
            setError(AL_INVALID_NAME);
            return false;
        }
    }
    return true;
}

} // namespace

// ---- device and context ----

void* alcOpenDevice(unsigned char*) {
    // The device name is ignored. The heap globals hold a single heap, so only one device may be
    // open at a time.
    TKioalDevice* d = new TKioalDevice;
    AISetDSPSampleRate(AI_SAMPLERATE_32KHZ);
    MIXInit();
    SYNInit();
    SEQInit();
    g_bufferEntryBlock = _kioAllocFromMem2(kEntryHeapSize, 0, "kioAL", __LINE__);
    g_bufferEntryHeap = MEMCreateUnitHeapEx(g_bufferEntryBlock, kEntryHeapSize, sizeof(TKioalBufferEntry), 4, 0);
    // Registered last, so the first callback finds the mixer, synthesizer, sequencer and entry
    // heap ready.
    AXRegisterCallback(kioalCallback);
    return d;
}

void alcCloseDevice(void* device) {
    if (!device)
        return;
    InterruptGuard guard;
    auto* d = static_cast<TKioalDevice*>(device);
    // Contexts must go before the entry heap, because deleting their sources frees entries into
    // it. contextDelete unlinks the context from the device, which ends this loop.
    while (d->contexts)
        contextDelete(d->contexts);
    delete d;
    if (g_bufferEntryHeap) {
        MEMDestroyUnitHeap(g_bufferEntryHeap);
        _kioFree(g_bufferEntryBlock);
        g_bufferEntryHeap = nullptr;
        g_bufferEntryBlock = nullptr;
    }
    AXRegisterCallback(nullptr);
    SEQQuit();
    SYNQuit();
    MIXQuit();
}

// The new context is not made current. With a null device it joins no device's list, so
// alcCloseDevice does not delete it and alcDestroyContext has to.
void* alcCreateContext(void* device, int*) {
    auto* d = static_cast<TKioalDevice*>(device);
    TKioalContext* c = new TKioalContext;
    c->device = d;
    if (d) {
        c->next = d->contexts;
        if (c->next)
            c->next->prev = c;
        d->contexts = c;
    }
    return c;
}

int alcMakeContextCurrent(void* context) {
    // Null is accepted and leaves no current context; calls that need one then set an error and do
    // nothing.
    g_context = static_cast<TKioalContext*>(context);
    return 1;
}

void* alcGetCurrentContext() {
    return g_context;
}

void alcDestroyContext(void* context) {
    if (context)
        contextDelete(static_cast<TKioalContext*>(context));
}

void alEnable(int) {}

// Reading clears the slot. That is why the stream code calls this once before an operation, to
// drop an old error, and again after it.
int alGetError() {
    int e = g_error;
    g_error = AL_NO_ERROR;
    return e;
}

const char* alGetString(int param) {
    switch (param) {
    case AL_VENDOR:
        return "Zorvik Games";
    case AL_VERSION:
        return "1.1 (kiogl version 0.1)";
    case AL_RENDERER:
        return "Kio AX Library";
    case AL_EXTENSIONS:
        return "";
    default:
        return nullptr;
    }
}

void alDistanceModel(int model) {
    if (!g_context) {
        setError(AL_INVALID_OPERATION);
        return;
    }
    // Any other value is ignored without an error and the former model stays.
    if (model == AL_NONE || (model >= 0xD001 && model <= 0xD006))
        g_context->distanceModel = model;
}

// ---- listener ----

void alListenerf(int param, float value) {
    if (!g_context) {
        setError(AL_INVALID_OPERATION);
        return;
    }
    // Gain is the only single-float listener value; other parameters are an error here, whereas
    // alGetListenerf passes over them silently.
    if (param != AL_GAIN) {
        setError(AL_INVALID_NAME);
        return;
    }
    g_context->listenerGain = value;
    markAllDirty();
}

void alListener3f(int param, float x, float y, float z) {
    float v[3] = {x, y, z};
    if (!g_context) {
        setError(AL_INVALID_OPERATION);
        return;
    }
    // AL_ORIENTATION must not get through: alListenerfv reads six floats for it and v has three.
    if (param == AL_POSITION || param == AL_VELOCITY)
        alListenerfv(param, v);
}

void alListenerfv(int param, const float* values) {
    if (!g_context) {
        setError(AL_INVALID_OPERATION);
        return;
    }
    if (param == AL_POSITION)
        std::memcpy(g_context->listenerPosition, values, 3 * sizeof(float));
    else if (param == AL_VELOCITY)
        std::memcpy(g_context->listenerVelocity, values, 3 * sizeof(float));
    else if (param == AL_ORIENTATION) {
        // Six floats: the "at" vector first, then the "up" vector.
        std::memcpy(g_context->listenerAt, values, 3 * sizeof(float));
        std::memcpy(g_context->listenerUp, values + 3, 3 * sizeof(float));
    } else
        return;
    markAllDirty();
}

void alGetListenerf(int param, float* value) {
    if (!g_context) {
        setError(AL_INVALID_OPERATION);
        return;
    }
    if (param == AL_GAIN)
        *value = g_context->listenerGain;
}

void alGetListener3f(int param, float* x, float* y, float* z) {
    if (!g_context) {
        setError(AL_INVALID_OPERATION);
        return;
    }
    const float* v = param == AL_POSITION ? g_context->listenerPosition
                     : param == AL_VELOCITY ? g_context->listenerVelocity
                                            : nullptr;
    // For other parameters x, y and z keep what the caller had in them.
    if (v)
        *x = v[0], *y = v[1], *z = v[2];
}

void alGetListeneri(int, int*) {}

// ---- buffers ----

void alGenBuffers(unsigned int n, unsigned int* names) {
    if (!g_context) {
        setError(AL_INVALID_OPERATION);
        return;
    }
    for (U32 i = 0; i < n; ++i)
        names[i] = bufferCreate()->name;
}

void alDeleteBuffers(unsigned int n, const unsigned int* names) {
    // The first pass only checks, so an unknown or queued buffer anywhere in the list means that
    // none is deleted. Sources must let go of their buffers first, through AL_BUFFER 0, unqueueing
    // or alDisconnectBuffer.
    for (U32 i = 0; i < n; ++i) {
        TKioalBuffer* b = findBuffer(names[i]);
        if (!b) {
            setError(AL_INVALID_NAME);
            return;
        }
        if (b->useCount) {
            setError(AL_INVALID_OPERATION);
            return;
        }
    }
    for (U32 i = 0; i < n; ++i)
        if (TKioalBuffer* b = findBuffer(names[i])) // a name listed twice is deleted once
            bufferDelete(b);
}

int alIsBuffer(unsigned int name) {
    return findBuffer(name) ? 1 : 0;
}

// Copies the samples into the buffer's own block, in the layout the voices read: 8-bit samples
// signed, stereo split into two halves. The caller may reuse its data afterwards, as the file
// streams do with their one staging buffer.
void alBufferData(unsigned int name, int format, const void* data, unsigned int size, unsigned int frequency) {
    TKioalBuffer* b = bufferOrError(name);
    if (!b)
        return;
    // Voices read the block in place, so it must not be replaced while a queue entry refers to it.
    if (frequency == 0 || b->useCount != 0) {
        setError(AL_INVALID_VALUE);
        return;
    }
    if (size == 0)
        return;
    U32 channels = 0, bits = 0;
    S32 voiceFormat = 0;
    switch (format) {
    case AL_FORMAT_MONO8: channels = 1, bits = 8, voiceFormat = AX_PB_FORMAT_PCM8; break;
    case AL_FORMAT_MONO16: channels = 1, bits = 16, voiceFormat = AX_PB_FORMAT_PCM16; break;
    case AL_FORMAT_STEREO8: channels = 2, bits = 8, voiceFormat = AX_PB_FORMAT_PCM8; break;
    case AL_FORMAT_STEREO16: channels = 2, bits = 16, voiceFormat = AX_PB_FORMAT_PCM16; break;
    case AL_FORMAT_ADPCM_MONO: channels = 1, bits = 4, voiceFormat = AX_PB_FORMAT_ADPCM; break;
    case AL_FORMAT_ADPCM_STEREO: channels = 2, bits = 4, voiceFormat = AX_PB_FORMAT_ADPCM; break;
    default:
        return; // an unknown format changes nothing
    }
    const U8* in = static_cast<const U8*>(data);
    // For 16-bit stereo, 2 bytes give 2 / 2 = 1, less than the 2 a sample needs, and are refused;
    // 4 bytes give 2 and pass.
    if (bits != 4 && size / channels < bits / 8) {
        // Not one whole sample per channel: the refill would find nothing to play, and a looping
        // source would wrap round its queue for ever inside the audio frame.
        setError(AL_INVALID_VALUE);
        return;
    }
    if (bits == 4) {
        // The voice reads the block in place up to the end its sample count gives.
        U32 share = size / channels;
        if (!adpcmBlockFits(in, share) || (channels == 2 && !adpcmBlockFits(in + size / 2, share))) {
            setError(AL_INVALID_VALUE);
            return;
        }
    }
    // A block of the same size is used again, which spares a stream whose pieces are equal a free
    // and an allocation on each refill.
    if (b->channelData[0] && b->allocSize != size) {
        _kioFree(b->channelData[0]);
        g_bufferMemUsed -= b->allocSize;
        b->channelData[0] = b->channelData[1] = nullptr;
        b->allocSize = 0;
    }
    if (!b->channelData[0]) {
        // Inside a sound's load scope a block the heaps cannot hold refuses the sound; the buffer
        // is then left without data.
        b->channelData[0] = static_cast<U8*>(_kioAlloc(size, "kioAL", __LINE__));
        b->allocSize = size;
        g_bufferMemUsed += size;
    }
    b->channelData[1] = nullptr;
    b->frequency = frequency;
    U8* out = b->channelData[0];
    switch (format) {
    // Unsigned samples become signed: 128, the silent level, turns into 0, 0 into -128 and 255
    // into 127.
    case AL_FORMAT_MONO8:
        for (U32 i = 0; i < size; ++i)
            out[i] = U8(in[i] + 128);
        break;
    // Interleaved pairs are split: 6 bytes L R L R L R become L L L R R R, the right channel
    // starting at index 3. An odd last byte belongs to no pair; the memset leaves a zero in its
    // place.
    case AL_FORMAT_STEREO8: {
        U32 frames = size / 2;
        std::memset(out, 0, size);
        for (U32 i = 0; i < frames; ++i) {
            out[i] = U8(in[2 * i] + 128);
            out[size / 2 + i] = U8(in[2 * i + 1] + 128);
        }
        break;
    }
    case AL_FORMAT_STEREO16: {
        // 8 bytes hold 2 frames: the left samples go to bytes 0 to 3 and the right ones to bytes 4
        // to 7.
        U32 frames = size / 4;
        std::memset(out, 0, size);
        for (U32 i = 0; i < frames; ++i) {
            std::memcpy(out + 2 * i, in + 4 * i, 2);
            std::memcpy(out + size / 2 + 2 * i, in + 4 * i + 2, 2);
        }
        break;
    }
    default: // 16-bit mono and ADPCM are stored as they are
        std::memcpy(out, in, size);
        break;
    }
    if (channels == 2)
        b->channelData[1] = out + size / 2;
    b->voiceFormat = voiceFormat;
    b->bits = bits;
    b->channels = channels;
    b->bytesPerChannel = size / channels;
    // The voices read main memory, not the processor's cache, so the new samples have to be
    // written out before they can be played.
    DCFlushRange(out, size);
}

void alGetBufferi(unsigned int name, int param, int* value) {
    TKioalBuffer* b = bufferOrError(name);
    if (!b)
        return;
    switch (param) {
    case AL_FREQUENCY: *value = S32(b->frequency); break;
    case AL_BITS: *value = S32(b->bits); break;
    case AL_CHANNELS: *value = S32(b->channels); break;
    // The size of the whole block, both channels together, not the share of one.
    case AL_SIZE: *value = S32(b->allocSize); break;
    default: break;
    }
}

// Takes the buffer away from each source that has it queued, so that it can be refilled or
// deleted. Such a source loses its whole queue, other buffers included, and stops if it was
// playing or paused.
void alDisconnectBuffer(unsigned int name) {
    TKioalBuffer* b = bufferOrError(name);
    if (!b)
        return;
    InterruptGuard guard;
    // useCount counts entries, not sources; once it reaches 0 the remaining sources need no look.
    for (TKioalSource* s = g_context->sources; s && b->useCount; s = s->next) {
        bool holds = false;
        for (TKioalBufferEntry* e = s->queueHead; e; e = e->next)
            holds |= e->buffer == b;
        if (!holds)
            continue;
        if (s->state == AL_PLAYING || s->state == AL_PAUSED)
            s->state = AL_STOPPED;
        sourceDeleteBufferQueue(s);
        sourceReleaseVoices(s); // the voices read the buffer in place
    }
}

// ---- sources ----

void alGenSources(unsigned int n, unsigned int* names) {
    if (!g_context) {
        setError(AL_INVALID_OPERATION);
        return;
    }
    InterruptGuard guard;
    for (U32 i = 0; i < n; ++i)
        names[i] = sourceCreate()->name;
}

void alDeleteSources(unsigned int n, const unsigned int* names) {
    InterruptGuard guard;
    if (!checkSources(n, names))
        return;
    for (U32 i = 0; i < n; ++i)
        if (TKioalSource* s = findSource(names[i]))
            sourceDelete(s);
}

void alSourcei(unsigned int source, int param, int value) {
    InterruptGuard guard;
    TKioalSource* s = sourceOrError(source);
    if (!s)
        return;
    switch (param) {
    case AL_REMOTE_SPEAKER_0:
    case AL_REMOTE_SPEAKER_1:
    case AL_REMOTE_SPEAKER_2:
    case AL_REMOTE_SPEAKER_3: {
        // The distance from AL_REMOTE_SPEAKER_0 picks the bit: 2 above it gives bit value 4, so
        // switching that speaker on turns mask 1 into 5. Setting it again changes nothing and
        // leaves the source clean.
        U32 bit = 1u << (param - AL_REMOTE_SPEAKER_0);
        U32 mask = value ? s->remoteMask | bit : s->remoteMask & ~bit;
        if (mask != s->remoteMask) {
            s->remoteMask = mask;
            s->dirty = true;
        }
        break;
    }
    case AL_LOOPING:
        s->looping = value != 0;
        break;
    case AL_BUFFER: {
        // The queue cannot be replaced under a playing or paused source; the file streams call
        // alSourceStop first for this reason.
        if (s->state != AL_STOPPED && s->state != AL_INITIAL) {
            setError(AL_INVALID_OPERATION);
            return;
        }
        TKioalBuffer* b = nullptr;
        // The name is checked before the old queue is dropped, so a bad one leaves the source as
        // it was.
        if (value != 0 && !(b = bufferOrError(U32(value))))
            return;
        sourceDeleteBufferQueue(s);
        if (!b) {
            // Value 0 detaches everything and makes the source neutral again; a source set to
            // AL_STATIC must pass through here before alSourceQueueBuffers accepts it.
            s->sourceType = AL_UNDETERMINED;
        } else if (sourceQueueBuffer(s, b)) {
            s->sourceType = AL_STATIC;
        }
        break;
    }
    case AL_SOURCE_RELATIVE:
        s->relative = value != 0;
        s->dirty = true;
        break;
    case AL_CONE_INNER_ANGLE:
        s->coneInnerAngle = F32(value);
        s->dirty = true;
        break;
    case AL_CONE_OUTER_ANGLE:
        s->coneOuterAngle = F32(value);
        s->dirty = true;
        break;
    default:
        break;
    }
}

void alSourcef(unsigned int source, int param, float value) {
    InterruptGuard guard;
    TKioalSource* s = sourceOrError(source);
    if (!s)
        return;
    switch (param) {
    case AL_CONE_INNER_ANGLE: s->coneInnerAngle = value; break;
    case AL_CONE_OUTER_ANGLE: s->coneOuterAngle = value; break;
    case AL_PITCH: s->pitch = value; break;
    case AL_GAIN: s->gain = value; break;
    case AL_MIN_GAIN: s->minGain = value; break;
    case AL_MAX_GAIN: s->maxGain = value; break;
    case AL_REFERENCE_DISTANCE: s->referenceDistance = value; break;
    case AL_ROLLOFF_FACTOR: s->rolloffFactor = value; break;
    case AL_CONE_OUTER_GAIN: s->coneOuterGain = value; break;
    case AL_MAX_DISTANCE: s->maxDistance = value; break;
    default: break;
    }
    s->dirty = true;
}

void alSource3f(unsigned int source, int param, float x, float y, float z) {
    float v[3] = {x, y, z};
    alSourcefv(source, param, v);
}

void alSourcefv(unsigned int source, int param, const float* values) {
    InterruptGuard guard;
    TKioalSource* s = sourceOrError(source);
    if (!s)
        return;
    float* to = param == AL_POSITION    ? s->position
                : param == AL_VELOCITY  ? s->velocity
                : param == AL_DIRECTION ? s->direction
                                        : nullptr;
    if (to)
        std::memcpy(to, values, 3 * sizeof(float));
    s->dirty = true;
}

void alGetSourcei(unsigned int source, int param, int* value) {
    TKioalSource* s = sourceOrError(source);
    if (!s)
        return;
    switch (param) {
    case AL_SOURCE_RELATIVE: *value = s->relative; break;
    // The buffer being played, not the head of the queue; 0 when the queue is empty or the current
    // entry has been unqueued.
    case AL_BUFFER: *value = s->queueCurrent ? S32(s->queueCurrent->buffer->name) : 0; break;
    case AL_SOURCE_STATE: *value = s->state; break;
    case AL_BUFFERS_QUEUED: *value = S32(s->queuedCount); break;
    case AL_BUFFERS_PROCESSED: *value = S32(s->processedCount); break;
    case AL_LOOPING: *value = s->looping; break;
    default: break;
    }
}

void alGetSourcef(unsigned int source, int param, float* value) {
    TKioalSource* s = sourceOrError(source);
    if (!s)
        return;
    switch (param) {
    case AL_CONE_INNER_ANGLE: *value = s->coneInnerAngle; break;
    case AL_CONE_OUTER_ANGLE: *value = s->coneOuterAngle; break;
    case AL_PITCH: *value = s->pitch; break;
    case AL_GAIN: *value = s->gain; break;
    case AL_MIN_GAIN: *value = s->minGain; break;
    case AL_MAX_GAIN: *value = s->maxGain; break;
    case AL_REFERENCE_DISTANCE: *value = s->referenceDistance; break;
    case AL_ROLLOFF_FACTOR: *value = s->rolloffFactor; break;
    case AL_CONE_OUTER_GAIN: *value = s->coneOuterGain; break;
    case AL_MAX_DISTANCE: *value = s->maxDistance; break;
    default: break;
    }
}

void alGetSourcefv(unsigned int source, int param, float* values) {
    TKioalSource* s = sourceOrError(source);
    if (!s)
        return;
    const float* from = param == AL_POSITION    ? s->position
                        : param == AL_VELOCITY  ? s->velocity
                        : param == AL_DIRECTION ? s->direction
                                                : nullptr;
    if (from)
        std::memcpy(values, from, 3 * sizeof(float));
}

void alSourcePlayv(unsigned int n, const unsigned int* sources) {
    InterruptGuard guard;
    if (!checkSources(n, sources))
        return;
    // All sources start under one guard, so the audio callback cannot run between the first and
    // the last.
    for (U32 i = 0; i < n; ++i)
        startSource(findSource(sources[i]));
}

void alSourcePlay(unsigned int source) {
    alSourcePlayv(1, &source);
}

void alSourceStopv(unsigned int n, const unsigned int* sources) {
    InterruptGuard guard;
    if (!checkSources(n, sources))
        return;
    for (U32 i = 0; i < n; ++i) {
        TKioalSource* s = findSource(sources[i]);
        if (s->state == AL_PLAYING || s->state == AL_PAUSED) {
            s->state = AL_STOPPED;
            // Stopping marks the whole queue as processed, so every entry can be unqueued. A
            // source that is not playing or paused is left untouched.
            s->processedCount = s->queuedCount;
            sourceRefreshVoices(s);
        }
    }
}

void alSourceStop(unsigned int source) {
    alSourceStopv(1, &source);
}

void alSourcePause(unsigned int source) {
    InterruptGuard guard;
    TKioalSource* s = sourceOrError(source);
    // Only a playing source can be paused; for a known source in another state the call does
    // nothing and sets no error.
    if (s && s->state == AL_PLAYING) {
        s->state = AL_PAUSED;
        sourceRefreshVoices(s);
    }
}

void alSourceQueueBuffers(unsigned int source, unsigned int n, const unsigned int* buffers) {
    InterruptGuard guard;
    TKioalSource* s = sourceOrError(source);
    if (!s)
        return;
    if (s->sourceType == AL_STATIC) {
        setError(AL_INVALID_OPERATION);
        return;
    }
    // Names and free entries are checked for the whole list first, so the call queues either all
    // the buffers or none.
    for (U32 i = 0; i < n; ++i) {
        if (!findBuffer(buffers[i])) {
            setError(AL_INVALID_NAME);
            return;
        }
    }
    if (n > kioalFreeQueueEntries()) {
        setError(AL_OUT_OF_MEMORY);
        return;
    }
    s->sourceType = AL_STREAMING;
    for (U32 i = 0; i < n; ++i)
        sourceQueueBuffer(s, findBuffer(buffers[i]));
}

// Takes n entries off the head and returns their buffer names in playing order; the buffers can
// then be refilled and queued again.
void alSourceUnqueueBuffers(unsigned int source, unsigned int n, unsigned int* buffers) {
    InterruptGuard guard;
    TKioalSource* s = sourceOrError(source);
    if (!s)
        return;
    // Processed entries stand at the head, so this limit also keeps the loop from running off the
    // queue. With 5 queued and 2 processed, n = 3 is refused, while n = 2 leaves 3 and 0.
    if (n > s->processedCount) {
        setError(AL_INVALID_VALUE);
        return;
    }
    for (U32 i = 0; i < n; ++i) {
        TKioalBufferEntry* e = s->queueHead;
        buffers[i] = e->buffer->name;
        // The entry is about to be freed, so the pointer must not keep it; sourceQueueBuffer sets
        // a new one.
        if (s->queueCurrent == e)
            s->queueCurrent = nullptr;
        s->queueHead = e->next;
        freeEntry(e);
    }
    s->queuedCount -= n;
    s->processedCount -= n;
    // The format stays only while a remaining entry holds data. An emptied queue has none, so the
    // next buffer may bring another format.
    s->hasFormat = false;
    if (!s->queueHead) {
        s->queueTail = nullptr;
        s->channels = 0;
    } else {
        for (TKioalBufferEntry* e = s->queueHead; e; e = e->next)
            if (e->buffer->channels)
                s->hasFormat = s->channels != 0;
    }
}

U32 kioalFreeQueueEntries() {
    // Without an open device this is 0, so queueing fails with AL_OUT_OF_MEMORY instead of using a
    // null heap.
    return g_bufferEntryHeap ? MEMCountFreeBlockForUnitHeap(g_bufferEntryHeap) : 0;
}

// ---- script names ----

namespace {

struct EnumEntry {
    const char* name;
    int value;
    unsigned int flags;
};

const EnumEntry kEnumTable[] = {
    {"AL_GAIN", 0x100A, 0xB3},           {"AL_GAIN_LINEAR", 0xFF01, 0xB3},     {"AL_PITCH", 0x1003, 0xB1},
    {"AL_REFERENCE_DISTANCE", 0x1020, 0xB1}, {"AL_MAX_DISTANCE", 0x1023, 0xB1}, {"AL_CONE_OUTER_GAIN", 0x1022, 0xB1},
    {"AL_POSITION", 0x1004, 0x133},      {"AL_DIRECTION", 0x1005, 0x131},      {"AL_VELOCITY", 0x1006, 0x133},
    {"AL_ORIENTATION", 0x100F, 0x222},   {"AL_CONE_INNER_ANGLE", 0x1001, 0x71}, {"AL_CONE_OUTER_ANGLE", 0x1002, 0x71},
    {"AL_LOOPING", 0x1007, 0x71},        {"AL_VENDOR", 0xB001, 0x14},          {"AL_VERSION", 0xB002, 0x14},
    {"AL_RENDERER", 0xB003, 0x14},       {"AL_EXTENSIONS", 0xB004, 0x14},
};

} // namespace

// Finds the value of a script name, ignoring case; -1 when the name is null, not in the table or
// lacks one of the wanted flags.
int getEnum(const char* name, unsigned int flags) {
    if (!name)
        return -1;
    for (const EnumEntry& e : kEnumTable)
        if (strcasecmp(e.name, name) == 0 && (e.flags & flags) == flags)
            return e.value;
    return -1;
}

// The al functions are defined here and no library is loaded at run time, so this reports success
// and the shutdown has nothing to undo.
bool Audio::OpenALDLLInit() {
    return true;
}

void Audio::OpenALDLLShutdown() {}
