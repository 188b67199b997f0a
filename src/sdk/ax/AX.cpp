/*
 * Mixes voices into stereo and per-remote output in software, one frame at a time. AXHostRunFrames
 * drives it: the user callback runs first, running voices are decoded, resampled and summed, the
 * aux and synth hooks work on the sums, and the clamped result goes to the WAV writers, the output
 * hook, the capture buffer and the remote queues. AXInit must come first, since no frame runs and
 * no voice is handed out before it. All of it shares one AXState, on which the frame loop works
 * with interrupts disabled.
 */
#include "sdk/ax/AX.h"

#include "sdk/ax/AXAdpcm.h"
#include "sdk/ax/AXWavWriter.h"
#include "sdk/os/os.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

struct AXState {
    bool init = false;
    AXVPB voices[AX_MAX_VOICES];
    AXUserCallback callback = nullptr;
    AXAuxCallback auxCallback = nullptr;
    void* auxContext = nullptr;
    AXHostMixHook synthMix = nullptr;
    AXHostOutputHook output = nullptr;
    U64 frames = 0;
    U32 lastCycles = 0;
    AXWavWriter mainOut;
    AXWavWriter remoteOut[AX_REMOTE_COUNT];
    bool capture = false;
    std::vector<S16> captured;
    std::vector<S16> captureView;
    // Per remote, what the read position has not passed yet; trimmed at the front every frame.
    std::deque<S16> remoteFifo[AX_REMOTE_COUNT];
};

// The state is made on first use; shutting down what never started leaves it unmade (it is
// some pages of memory, and its queues allocate).
std::atomic<AXState*> gMadeState{nullptr};

AXState& ax() {
    // A function-local static is built once even if threads race here; the release store lets
    // AXQuit and AXHostCloseWav find the state without creating it.
    static AXState& s = *[] {
        static AXState state;
        gMadeState.store(&state, std::memory_order_release);
        return &state;
    }();
    return s;
}

// Remote samples kept ahead of the read position when nobody advances it: one second.
constexpr size_t kRemoteFifoMax = AX_OUTPUT_RATE;

S16 readBE16(const U8* p) {
    return S16(U16(p[0] << 8 | p[1]));
}

// Makes mixVoice fetch two fresh samples, so nothing from the old address is blended in.
void resetConverter(AXVPB* v) {
    v->primed = false;
    v->frac = 0.0f;
    v->s0 = v->s1 = 0;
}

// The next source sample of a running voice; 0 once it has stopped.
S32 fetchSample(AXVPB* v) {
    AXPB& pb = v->pb;
    if (pb.state != AX_PB_STATE_RUN)
        return 0;
    // The address counts in units of the format: nibbles for ADPCM, 16-bit samples for PCM16,
    // bytes for PCM8.
    U64 a = pb.addr.currentAddress;
    S32 s = 0;
    switch (pb.addr.format) {
    case AX_PB_FORMAT_ADPCM: {
        // Sixteen nibbles form a block whose first byte is the predictor and scale. At nibble 0x20
        // the header is byte 0x10 and decoding goes on at nibble 0x22. Host buffers must therefore
        // start on an 8-byte boundary.
        if ((a & 15) == 0) {
            v->predScale = *AXHostPointer(a >> 1);
            a += 2;
        }
        S16 coefs[16];
        for (int i = 0; i < 16; ++i)
            coefs[i] = S16(pb.adpcm.a[i / 2][i % 2]);
        S16 x = adpcmDecodeSample(adpcmNibble(*AXHostPointer(a >> 1), a & 1), U8(v->predScale), coefs, v->hist1,
                                  v->hist2);
        v->hist2 = v->hist1;
        v->hist1 = x;
        s = x;
        break;
    }
    case AX_PB_FORMAT_PCM16:
        s = readBE16(AXHostPointer(a << 1));
        break;
    case AX_PB_FORMAT_PCM8:
        s = S32(S8(*AXHostPointer(a))) * 256;
        break;
    default:
        pb.state = AX_PB_STATE_STOP;
        return 0;
    }
    // endAddress is inclusive: with an end of 10, sample 10 is still returned, and then the voice
    // loops or stops.
    if (a >= pb.addr.endAddress) {
        if (pb.addr.loopFlag) {
            a = pb.addr.loopAddress;
            if (pb.addr.format == AX_PB_FORMAT_ADPCM) {
                // The loop point may lie inside a block, past its header, so the decoder state for
                // it has to be restored by hand.
                v->predScale = pb.adpcmLoop.loop_pred_scale;
                v->hist1 = S16(pb.adpcmLoop.loop_yn1);
                v->hist2 = S16(pb.adpcmLoop.loop_yn2);
            }
        } else {
            pb.state = AX_PB_STATE_STOP;
        }
    } else {
        ++a;
    }
    pb.addr.currentAddress = a;
    return s;
}

void mixVoice(AXVPB* v, S32* mainL, S32* mainR, S32* auxL, S32* auxR, S32 remote[][AX_FRAME_SAMPLES]) {
    AXPB& pb = v->pb;
    // Volumes are fixed point with 0x8000 as unity: a mix of 0x4000 at full envelope gives a gain
    // of 0x4000, and a sample of 10000 comes out as 5000.
    S64 env = pb.ve.currentVolume;
    S64 gl = (pb.mixerCtrl & AX_PB_MIXCTRL_L) ? pb.mix.vL * env >> 15 : 0;
    S64 gr = (pb.mixerCtrl & AX_PB_MIXCTRL_R) ? pb.mix.vR * env >> 15 : 0;
    S64 gal = (pb.mixerCtrl & AX_PB_MIXCTRL_AUXA) ? pb.mix.vAuxAL * env >> 15 : 0;
    S64 gar = (pb.mixerCtrl & AX_PB_MIXCTRL_AUXA) ? pb.mix.vAuxAR * env >> 15 : 0;
    S64 grm[AX_REMOTE_COUNT] = {};
    bool anyRemote = false;
    if (pb.remote) {
        for (U32 n = 0; n < AX_REMOTE_COUNT; ++n) {
            // Each remote owns four control bits, and the lowest one switches its main mix: bit 0
            // for remote 0, bit 4 for remote 1.
            if (pb.rmtMixerCtrl & (1u << (4 * n))) {
                grm[n] = pb.rmtMix.vMain[n] * env >> 15;
                anyRemote |= grm[n] != 0;
            }
        }
    }
    F32 ratio = pb.srcRatio > 0.0f ? pb.srcRatio : 1.0f;
    if (ratio > 8.0f)
        ratio = 8.0f;
    if (!v->primed) {
        v->s0 = fetchSample(v);
        v->s1 = fetchSample(v);
        v->primed = true;
    }
    for (U32 i = 0; i < AX_FRAME_SAMPLES; ++i) {
        // A voice that stops mid-frame is mixed on, so its last interpolation samples still sound
        // in this frame; later frames skip it.
        if (pb.state != AX_PB_STATE_RUN && v->frac == 0.0f && v->s0 == 0 && v->s1 == 0)
            break;
        S64 x = S64(v->s0 + (v->s1 - v->s0) * v->frac);
        mainL[i] += S32(x * gl >> 15);
        mainR[i] += S32(x * gr >> 15);
        auxL[i] += S32(x * gal >> 15);
        auxR[i] += S32(x * gar >> 15);
        if (anyRemote)
            for (U32 n = 0; n < AX_REMOTE_COUNT; ++n)
                remote[n][i] += S32(x * grm[n] >> 15);
        v->frac += ratio;
        while (v->frac >= 1.0f) {
            v->frac -= 1.0f;
            v->s0 = v->s1;
            v->s1 = fetchSample(v);
        }
    }
}

S16 clamp16(S32 v) {
    return S16(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

void runFrame() {
    AXState& s = ax();
    OSTime start = OSGetTime();
    // The callback runs before mixing, so its changes to voices are heard in this frame; its time
    // counts in lastCycles.
    if (s.callback)
        s.callback();
    S32 mainL[AX_FRAME_SAMPLES] = {}, mainR[AX_FRAME_SAMPLES] = {};
    S32 auxL[AX_FRAME_SAMPLES] = {}, auxR[AX_FRAME_SAMPLES] = {};
    S32 remote[AX_REMOTE_COUNT][AX_FRAME_SAMPLES] = {};
    for (AXVPB& v : s.voices)
        if (v.priority && v.pb.state == AX_PB_STATE_RUN)
            mixVoice(&v, mainL, mainR, auxL, auxR, remote);
    // The hook may rewrite the aux sums in place; without one they are added to main unchanged.
    if (s.auxCallback)
        s.auxCallback(auxL, auxR, s.auxContext);
    for (U32 i = 0; i < AX_FRAME_SAMPLES; ++i) {
        mainL[i] += auxL[i];
        mainR[i] += auxR[i];
    }
    if (s.synthMix)
        s.synthMix(mainL, mainR, AX_FRAME_SAMPLES);
    S16 out[AX_FRAME_SAMPLES * 2];
    // Clamping waits until all sums are done, so 30000 + 10000 - 20000 still yields 20000.
    for (U32 i = 0; i < AX_FRAME_SAMPLES; ++i) {
        out[2 * i] = clamp16(mainL[i]);
        out[2 * i + 1] = clamp16(mainR[i]);
    }
    s.mainOut.append(out, AX_FRAME_SAMPLES);
    if (s.output)
        s.output(out, AX_FRAME_SAMPLES);
    if (s.capture)
        s.captured.insert(s.captured.end(), out, out + AX_FRAME_SAMPLES * 2);
    for (U32 n = 0; n < AX_REMOTE_COUNT; ++n) {
        S16 r[AX_FRAME_SAMPLES];
        for (U32 i = 0; i < AX_FRAME_SAMPLES; ++i)
            r[i] = clamp16(remote[n][i]);
        s.remoteOut[n].append(r, AX_FRAME_SAMPLES);
        std::deque<S16>& fifo = s.remoteFifo[n];
        fifo.insert(fifo.end(), r, r + AX_FRAME_SAMPLES);
        // Only the oldest samples are dropped, so an unread queue holds the latest second.
        if (fifo.size() > kRemoteFifoMax)
            fifo.erase(fifo.begin(), fifo.begin() + (fifo.size() - kRemoteFifoMax));
    }
    ++s.frames;
    s.lastCycles = U32(OSGetTime() - start);
}

} // namespace

// Gives a byte address. Callers turn it into the format's unit: twice the value for ADPCM, half
// for PCM16, which thus needs an even address.
U64 AXHostByteAddress(const void* p) {
    return U64(reinterpret_cast<uintptr_t>(p));
}

const U8* AXHostPointer(U64 byteAddress) {
    return reinterpret_cast<const U8*>(uintptr_t(byteAddress));
}

// Resets voices, callbacks, the frame count and remote queues. Synth and output hooks, capture and
// open WAV files are left as they are.
void AXInit() {
    AXState& s = ax();
    BOOL level = OSDisableInterrupts();
    for (U32 i = 0; i < AX_MAX_VOICES; ++i) {
        s.voices[i] = AXVPB{};
        s.voices[i].index = i;
    }
    s.callback = nullptr;
    s.auxCallback = nullptr;
    s.frames = 0;
    for (std::deque<S16>& fifo : s.remoteFifo)
        fifo.clear();
    s.init = true;
    OSRestoreInterrupts(level);
}

// Frees the voices without running their callbacks, and leaves the hooks and WAV files alone.
void AXQuit() {
    AXState* made = gMadeState.load(std::memory_order_acquire);
    if (!made)
        return;
    AXState& s = *made;
    BOOL level = OSDisableInterrupts();
    s.init = false;
    s.callback = nullptr;
    s.auxCallback = nullptr;
    for (AXVPB& v : s.voices)
        v.priority = 0;
    OSRestoreInterrupts(level);
}

bool AXIsInit() {
    return ax().init;
}

AXUserCallback AXRegisterCallback(AXUserCallback callback) {
    BOOL level = OSDisableInterrupts();
    AXUserCallback old = ax().callback;
    ax().callback = callback;
    OSRestoreInterrupts(level);
    return old;
}

void AXRegisterAuxACallback(AXAuxCallback callback, void* context) {
    BOOL level = OSDisableInterrupts();
    ax().auxCallback = callback;
    ax().auxContext = context;
    OSRestoreInterrupts(level);
}

void AXHostSetSynthMix(AXHostMixHook hook) {
    BOOL level = OSDisableInterrupts();
    ax().synthMix = hook;
    OSRestoreInterrupts(level);
}

AXHostMixHook AXHostGetSynthMix() {
    BOOL level = OSDisableInterrupts();
    AXHostMixHook hook = ax().synthMix;
    OSRestoreInterrupts(level);
    return hook;
}

// Takes the first free voice; one in use is not stolen, whatever the priority, so null comes back
// when all are taken. Priority 0 is refused because it marks a free voice.
AXVPB* AXAcquireVoice(U32 priority, AXVoiceCallback callback, void* userContext) {
    AXState& s = ax();
    if (!s.init || priority == 0)
        return nullptr;
    BOOL level = OSDisableInterrupts();
    AXVPB* found = nullptr;
    for (AXVPB& v : s.voices) {
        if (v.priority == 0) {
            U32 index = v.index;
            v = AXVPB{};
            v.index = index;
            v.priority = priority;
            v.callback = callback;
            v.userContext = userContext;
            v.pb.ve.currentVolume = 0x8000;
            v.pb.srcRatio = 1.0f;
            found = &v;
            break;
        }
    }
    OSRestoreInterrupts(level);
    return found;
}

// Unlike AXHostDropVoice, this does not run the voice's callback.
void AXFreeVoice(AXVPB* voice) {
    if (!voice)
        return;
    BOOL level = OSDisableInterrupts();
    voice->pb.state = AX_PB_STATE_STOP;
    voice->priority = 0;
    OSRestoreInterrupts(level);
}

void AXSetVoiceState(AXVPB* voice, U16 state) {
    voice->pb.state = state;
}
void AXSetVoiceType(AXVPB* voice, U16 type) {
    voice->pb.type = type;
}
void AXSetVoiceSrcType(AXVPB* voice, U16 type) {
    voice->pb.srcType = type;
}
void AXSetVoiceSrcRatio(AXVPB* voice, F32 ratio) {
    voice->pb.srcRatio = ratio;
}
void AXSetVoiceVe(AXVPB* voice, const AXPBVE* ve) {
    voice->pb.ve = *ve;
}
void AXSetVoiceAddr(AXVPB* voice, const AXPBADDR* addr) {
    voice->pb.addr = *addr;
    resetConverter(voice);
}
void AXSetVoiceAdpcm(AXVPB* voice, const AXPBADPCM* adpcm) {
    voice->pb.adpcm = *adpcm;
    voice->predScale = adpcm->pred_scale;
    voice->hist1 = S16(adpcm->yn1);
    voice->hist2 = S16(adpcm->yn2);
}
void AXSetVoiceAdpcmLoop(AXVPB* voice, const AXPBADPCMLOOP* loop) {
    voice->pb.adpcmLoop = *loop;
}
// For ADPCM the decoder restarts from the state last given to AXSetVoiceAdpcm, so that state must
// match the new address.
void AXSetVoiceCurrentAddr(AXVPB* voice, U64 address) {
    voice->pb.addr.currentAddress = address;
    if (voice->pb.addr.format == AX_PB_FORMAT_ADPCM) {
        voice->predScale = voice->pb.adpcm.pred_scale;
        voice->hist1 = S16(voice->pb.adpcm.yn1);
        voice->hist2 = S16(voice->pb.adpcm.yn2);
    }
    resetConverter(voice);
}

U32 AXGetDspCycles() {
    return ax().lastCycles;
}

U32 AXGetMaxDspCycles() {
    // Length of one frame in timer ticks; multiplying in 64 bits before dividing avoids overflow
    // and lost precision.
    return U32(U64(OS_TIMER_CLOCK) * AX_FRAME_SAMPLES / AX_OUTPUT_RATE);
}

// Copies without consuming: a second call returns the same samples until AXRmtAdvancePtr moves on.
// A short queue gives fewer than count.
U32 AXRmtGetSamples(U32 remote, S16* out, U32 count) {
    if (remote >= AX_REMOTE_COUNT)
        return 0;
    BOOL level = OSDisableInterrupts();
    std::deque<S16>& fifo = ax().remoteFifo[remote];
    U32 n = count < fifo.size() ? count : U32(fifo.size());
    std::copy_n(fifo.begin(), n, out);
    OSRestoreInterrupts(level);
    return n;
}

// Advances all remotes at once, each by at most what it holds, so read every remote first.
void AXRmtAdvancePtr(U32 count) {
    BOOL level = OSDisableInterrupts();
    for (std::deque<S16>& fifo : ax().remoteFifo)
        fifo.erase(fifo.begin(), fifo.begin() + std::min<size_t>(count, fifo.size()));
    OSRestoreInterrupts(level);
}

U32 AXHostRmtPending(U32 remote) {
    if (remote >= AX_REMOTE_COUNT)
        return 0;
    BOOL level = OSDisableInterrupts();
    U32 n = U32(ax().remoteFifo[remote].size());
    OSRestoreInterrupts(level);
    return n;
}

void AXHostRunFrames(U32 frames) {
    if (!ax().init)
        return;
    for (U32 i = 0; i < frames; ++i) {
        BOOL level = OSDisableInterrupts();
        runFrame();
        OSRestoreInterrupts(level);
    }
}

U64 AXHostFrameCount() {
    return ax().frames;
}

bool AXHostOpenWav(const char* path) {
    AXState& s = ax();
    BOOL level = OSDisableInterrupts();
    bool ok = s.mainOut.open(path, 2, AX_OUTPUT_RATE);
    std::string base = path;
    size_t dot = base.rfind('.');
    size_t slash = base.rfind('/');
    // Strips only an extension of the file name: out/mix.wav gives out/mix.remote0.wav, while the
    // dot in a.b/mix is kept.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        base.resize(dot);
    for (U32 n = 0; ok && n < AX_REMOTE_COUNT; ++n)
        ok = s.remoteOut[n].open((base + ".remote" + std::to_string(n) + ".wav").c_str(), 1, AX_OUTPUT_RATE);
    OSRestoreInterrupts(level);
    if (!ok)
        AXHostCloseWav();
    return ok;
}

bool AXHostCloseWav() {
    if (!gMadeState.load(std::memory_order_acquire))
        return true;
    BOOL level = OSDisableInterrupts();
    bool ok = ax().mainOut.close();
    // close stands before && so that each writer is closed even after a failure.
    for (AXWavWriter& w : ax().remoteOut)
        ok = w.close() && ok;
    OSRestoreInterrupts(level);
    return ok;
}

void AXHostSetOutput(AXHostOutputHook hook) {
    BOOL level = OSDisableInterrupts();
    ax().output = hook;
    OSRestoreInterrupts(level);
}

// Discards what was captured in both directions, so fetch the samples before switching off.
void AXHostCaptureMain(bool on) {
    ax().capture = on;
    ax().captured.clear();
}

// Hands over the samples since the last fetch while capture goes on in an empty buffer. The
// pointer holds until the next call; 960 values make 480 stereo frames.
const S16* AXHostCapturedMain(U32* frames) {
    AXState& s = ax();
    s.captureView.swap(s.captured);
    s.captured.clear();
    *frames = U32(s.captureView.size() / 2);
    return s.captureView.data();
}

void AXHostClearCapture() {
    ax().captured.clear();
}

void AXHostDropVoice(AXVPB* voice) {
    if (!voice || !voice->priority)
        return;
    BOOL level = OSDisableInterrupts();
    AXVoiceCallback cb = voice->callback;
    voice->pb.state = AX_PB_STATE_STOP;
    // The voice is already free when its callback runs, with interrupts still disabled.
    voice->priority = 0;
    if (cb)
        cb(voice);
    OSRestoreInterrupts(level);
}

U32 AXHostVoicesInUse() {
    U32 n = 0;
    for (const AXVPB& v : ax().voices)
        n += v.priority != 0;
    return n;
}

// These do nothing: mixVoice reads its gains straight from the voice.
void MIXInit() {}
void MIXQuit() {}
void MIXUpdateSettings() {}
