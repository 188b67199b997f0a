// The voice half of the audio-library emulation: one voice per channel of a playing source,
// ADPCM played in place, PCM through a 768-sample ring refilled half by half, mix volumes from
// gain, distance and routing, and the audio-frame callback.
#include "audio/kioalInternal.h"

#include "platform/platformMemory.h"
#include "sdk/ax/AX.h"
#include "sdk/midi/seq.h"
#include "sdk/os/os.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

U32 g_voiceCount = 0;
U64 g_axCallbackTicks = 0;
U64 g_axCallbackCount = 0;

namespace {

constexpr U32 kRingSamples = 768;
constexpr U32 kHalfSamples = 384;
constexpr U32 kUpdateFlags = 0x03800012;

// Linear gain to the mixer's 16-bit volume, with 0x8000 as unity: 0.5 gives 16384, and 2 or more
// saturates at 65535. The negated test also sends NaN to 0, which a plain v <= 0 would let
// through.
U16 volumeWord(F32 gain) {
    F32 v = gain * 32768.0f;
    if (!(v > 0.0f))
        return 0;
    if (v >= 65535.0f)
        return 65535;
    return U16(v);
}

// The minimum is applied last, so it wins if minGain exceeds maxGain.
F32 clampGain(const TKioalSource* s, F32 g) {
    if (g > s->maxGain)
        g = s->maxGain;
    if (g < s->minGain)
        g = s->minGain;
    return g;
}

U16 be16(const U8* p) {
    return U16(p[0] << 8 | p[1]);
}

// The voice is stopped and freed before its ring, since it plays from that memory. A channel
// holding neither is left alone, so kioalCallback can repeat this every frame on idle sources.
void releaseChannel(TKioalSource* s, U32 c) {
    if (s->voice[c]) {
        AXSetVoiceState(s->voice[c], AX_PB_STATE_STOP);
        AXFreeVoice(s->voice[c]);
        s->voice[c] = nullptr;
        --g_voiceCount;
    }
    if (s->ring[c]) {
        _kioFree(s->ring[c]);
        s->ring[c] = nullptr;
    }
}

} // namespace

void sourceReleaseVoices(TKioalSource* s) {
    releaseChannel(s, 0);
    releaseChannel(s, 1);
}

// Binds one voice to channel c; for ADPCM the queue must have a head. On failure voice[c] stays
// null and a later sourceRefreshVoices tries again. The run state is left to the caller.
void sourceAcquireVoice(TKioalSource* s, U32 c, U32) {
    AXVPB* v = AXAcquireVoice(31, voiceDropCallback, s);
    if (!v) {
        OSReport("kioal: can't acquire voice from AX\n");
        return;
    }
    ++g_voiceCount;
    s->voice[c] = v;
    AXPBADDR addr{};
    if (s->voiceFormat == 0) {
        TKioalBuffer* b = s->queueHead->buffer;
        const U8* block = b->channelData[c];
        // ADPCM voice addresses count 4-bit nibbles, hence the doubling after the 64-byte header.
        // Each 16-nibble frame holds 2 nibbles of predictor and scale, then 14 samples. For n =
        // 28, (n - 1) / 14 = 1 and (n - 1) % 14 = 13, so end is a + 16 + 13 + 2 = a + 31, the last
        // nibble of the second frame.
        U64 a = (AXHostByteAddress(block) + 64) * 2;
        U32 n = U32(block[0]) << 24 | U32(block[1]) << 16 | U32(block[2]) << 8 | block[3];
        U64 start = a + 2;
        U64 end = a + 16 * U64((n - 1) / 14) + (n - 1) % 14 + 2;
        addr = AXPBADDR{U16(s->looping), 0, start, end, start};
        AXPBADPCM adpcm{};
        for (int i = 0; i < 16; ++i)
            adpcm.a[i / 2][i % 2] = be16(block + 4 + 2 * i);
        adpcm.gain = be16(block + 36);
        adpcm.pred_scale = be16(block + 38);
        adpcm.yn1 = be16(block + 40);
        adpcm.yn2 = be16(block + 42);
        AXPBADPCMLOOP loop{adpcm.pred_scale, adpcm.yn1, adpcm.yn2};
        AXSetVoiceAdpcm(v, &adpcm);
        AXSetVoiceAdpcmLoop(v, &loop);
    } else {
        U32 bytes = s->bits * kRingSamples / 8;
        s->ring[c] = static_cast<U8*>(_kioAlloc(bytes, "kioAL", __LINE__));
        std::memset(s->ring[c], 0, bytes);
        U64 p = AXHostByteAddress(s->ring[c]);
        U64 start = p * 8 / s->bits;
        // The end address is inclusive: a 16-bit ring takes 1536 bytes and runs from start to
        // start + 767. The voice loops over it whatever s->looping says; repeating the sound is
        // left to sourceFillBuffer, which rewinds the queue.
        U64 end = (p + bytes) * 8 / s->bits - 1;
        addr = AXPBADDR{1, U16(s->voiceFormat), start, end, start};
    }
    s->channelStart[c] = addr.currentAddress;
    if (c == 0) {
        s->startAddr = addr.currentAddress;
        // For a ring with start 1000 and inclusive end 1767 this gives 1384, exactly 384 samples
        // in.
        s->midAddr = (addr.currentAddress + addr.endAddress + 1) / 2;
    }
    AXSetVoiceAddr(v, &addr);
    AXSetVoiceSrcRatio(v, F32(s->frequency) / 32000.0f);
    AXSetVoiceType(v, 0);
    AXSetVoiceSrcType(v, 1);
    AXPBVE ve{0x8000, 0};
    AXSetVoiceVe(v, &ve);
}

// Brings the voices in line with the source's state, acquiring those that are missing. A pause
// only stops them, so a resume carries on at the same address.
void sourceRefreshVoices(TKioalSource* s) {
    U32 n = ((s->state == AL_PLAYING || s->state == AL_PAUSED) && s->hasFormat) ? s->channels : 0;
    if (n == 0) {
        // Idle voices are released by the next frame; until then they must not read the queue.
        for (AXVPB* v : s->voice)
            if (v)
                AXSetVoiceState(v, AX_PB_STATE_STOP);
        return;
    }
    U32 acquired = 0;
    for (U32 c = 0; c < n && c < 2; ++c) {
        if (!s->voice[c]) {
            sourceAcquireVoice(s, c, n);
            if (!s->voice[c])
                continue;
            ++acquired;
        }
        AXSetVoiceState(s->voice[c], s->state == AL_PLAYING ? AX_PB_STATE_RUN : AX_PB_STATE_STOP);
    }
    // Only a new voice needs its ring primed; refilling on resume would overwrite samples not yet
    // heard. The halves are filled in play order, and half 0 falls due first, once playback has
    // moved past it.
    if (acquired) {
        if (s->voiceFormat != 0) {
            sourceFillBuffer(s, 0);
            sourceFillBuffer(s, 1);
        }
        s->fillHalf = 0;
        sourceUpdate(s);
    }
}

void sourceUpdate(TKioalSource* s) {
    // Keeps an audio frame from picking up a half-written mix.
    BOOL level = OSDisableInterrupts();
    for (U32 c = 0; c < 2; ++c) {
        AXVPB* v = s->voice[c];
        if (!v)
            continue;
        AXPB& pb = v->pb;
        pb.rmtMix = AXPBRMTMIX{};
        pb.rmtMixerCtrl = 0;
        if (s->remoteMask) {
            U16 w = volumeWord(clampGain(s, s->gain));
            pb.mixerCtrl = 0;
            for (U32 n = 0; n < 4; ++n) {
                if (s->remoteMask & (1u << n)) {
                    pb.rmtMix.vMain[n] = w;
                    // Each remote has its own group of 4 control bits: a mask of 5, remotes 0 and
                    // 2, gives 0x101.
                    pb.rmtMixerCtrl |= 1u << (4 * n);
                }
            }
            pb.mix.vL = pb.mix.vR = 0;
            pb.remote = 1;
        } else if (s->channels == 1) {
            F32 a = 1.0f;
            if (g_context && g_context->distanceModel == AL_INVERSE_DISTANCE) {
                F32 d[3];
                for (int i = 0; i < 3; ++i)
                    d[i] = s->relative ? s->position[i] : s->position[i] - g_context->listenerPosition[i];
                F32 dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                // With reference 1, rolloff 1 and distance 4, q = 4 and a = 0.25, so a gain of 1
                // becomes volume 8192. Nearer than the reference, a would exceed 1 and is capped;
                // the q == 0 test avoids dividing by zero.
                F32 q = s->referenceDistance + s->rolloffFactor * (dist - s->referenceDistance);
                a = q == 0.0f ? 1.0f : s->referenceDistance / q;
                if (a > 1.0f)
                    a = 1.0f;
            }
            U16 w = volumeWord(clampGain(s, a * s->gain));
            pb.mix.vL = pb.mix.vR = w;
            pb.mixerCtrl = AX_PB_MIXCTRL_L | AX_PB_MIXCTRL_R;
            pb.remote = 0;
        } else {
            U16 w = volumeWord(clampGain(s, s->gain));
            pb.mix.vL = c == 0 ? w : 0;
            pb.mix.vR = c == 1 ? w : 0;
            pb.mixerCtrl = c == 0 ? AX_PB_MIXCTRL_L : AX_PB_MIXCTRL_R;
            pb.remote = 0;
        }
        // The block was written directly, not through the AX setters, so the changed fields have
        // to be flagged here.
        v->sync |= kUpdateFlags;
    }
    s->dirty = false;
    OSRestoreInterrupts(level);
}

// Writes half h of each channel's ring, crossing queue entries as needed. With 16-bit data a half
// is 768 bytes: entries of 500 and 1000 bytes without looping give 500 + 268, then 732 and 36
// bytes of silence in the next half.
void sourceFillBuffer(TKioalSource* s, U32 h) {
    U32 halfBytes = s->bits * kHalfSamples / 8;
    U32 filled = 0;
    U32 chans = s->channels < 2 ? s->channels : 2;
    while (filled < halfBytes) {
        TKioalBufferEntry* e = s->queueCurrent;
        if (!e) {
            for (U32 c = 0; c < chans; ++c)
                if (s->ring[c])
                    std::memset(s->ring[c] + h * halfBytes + filled, 0, halfBytes - filled);
            s->silentBytes += halfBytes - filled;
            // A 200-byte sound in 768-byte halves leaves 568 + 768 = 1336 zeros after priming,
            // still under 1536. The refill at the ring's midpoint passes that limit, and by then
            // the sound has been played.
            if (s->silentBytes >= 2 * halfBytes) {
                s->silentBytes = 0;
                s->state = AL_STOPPED;
            }
            break;
        }
        TKioalBuffer* b = e->buffer;
        U32 left = b->bytesPerChannel > e->position ? b->bytesPerChannel - e->position : 0;
        U32 n = halfBytes - filled < left ? halfBytes - filled : left;
        for (U32 c = 0; c < chans; ++c) {
            if (!s->ring[c])
                continue;
            U8* to = s->ring[c] + h * halfBytes + filled;
            if (b->channelData[c] && b->channels > c)
                std::memcpy(to, b->channelData[c] + e->position, n);
            else
                std::memset(to, 0, n);
        }
        e->position += n;
        filled += n;
        if (e->position >= b->bytesPerChannel) {
            if (e->next) {
                s->queueCurrent = e->next;
                ++s->processedCount;
            } else if (s->looping) {
                // A loop restarts the whole queue, not just the last entry, so every position is
                // rewound.
                for (TKioalBufferEntry* r = s->queueHead; r; r = r->next)
                    r->position = 0;
                s->queueCurrent = s->queueHead;
                s->processedCount = 0;
            } else {
                s->queueCurrent = nullptr;
                ++s->processedCount;
            }
        }
    }
}

void kioalCallback() {
    OSTime start = OSGetTime();
    if (g_context) {
        for (TKioalSource* s = g_context->sources; s; s = s->next) {
            bool active = (s->state == AL_PLAYING || s->state == AL_PAUSED) && s->hasFormat;
            if (!active) {
                sourceReleaseVoices(s);
                continue;
            }
            if (s->state != AL_PLAYING)
                continue;
            if (s->dirty)
                sourceUpdate(s);
            AXVPB* v = s->voice[0];
            if (!v)
                continue; // no voice yet: the next refresh acquires one
            if (s->voiceFormat == 0) {
                // An ADPCM voice stops by itself at its end address. The source state follows
                // here, and the next frame frees the voice.
                if (v->pb.state == AX_PB_STATE_STOP)
                    s->state = AL_STOPPED;
            } else {
                U64 p = v->pb.addr.currentAddress;
                // A half is rewritten only after playback has left it; channel 0's position stands
                // for both channels. The callback must come round at least once per half, 384
                // samples or 12 ms at 32000 Hz, or old audio repeats.
                if (s->fillHalf == 0 && p >= s->midAddr) {
                    sourceFillBuffer(s, 0);
                    s->fillHalf = 1;
                } else if (s->fillHalf == 1 && p < s->midAddr) {
                    sourceFillBuffer(s, 1);
                    s->fillHalf = 0;
                }
            }
        }
    }
    SEQRunAudioFrame();
    SYNRunAudioFrame();
    MIXUpdateSettings();
    std::atomic_thread_fence(std::memory_order_seq_cst);
    g_axCallbackTicks += U64(OSGetTime() - start);
    ++g_axCallbackCount;
}

// AX has taken the voice back, so it is forgotten without AXFreeVoice. The whole source stops: the
// other channel's voice, if any, is released by the next kioalCallback, and all queued buffers
// count as processed.
void voiceDropCallback(void* voice) {
    auto* v = static_cast<AXVPB*>(voice);
    auto* s = static_cast<TKioalSource*>(v->userContext);
    for (U32 c = 0; c < 2; ++c) {
        if (s->voice[c] != v)
            continue;
        --g_voiceCount;
        s->voice[c] = nullptr;
        if (s->ring[c]) {
            _kioFree(s->ring[c]);
            s->ring[c] = nullptr;
        }
    }
    s->state = AL_STOPPED;
    s->processedCount = s->queuedCount;
}

void kioalDumpMem() {
    OSReport("*** Kioal Report ***\n");
    OSReport("   Total Buffer Memory: %d\n", S32(g_bufferMemUsed));
    U64 avg = g_axCallbackCount ? g_axCallbackTicks / g_axCallbackCount : 0;
    OSReport("   Callback average time: %g ms (%u ticks)\n", double(avg) * 1000.0 / OS_TIMER_CLOCK, U32(avg));
    OSReport("   Using %d voices and %d cycles (out of %d)\n", S32(g_voiceCount), S32(AXGetDspCycles()),
             S32(AXGetMaxDspCycles()));
    OSReport("   Using %d buffers and %d sources\n", S32(g_bufferCount), S32(g_sourceCount));
}
