// The console's voice library on the host: 64 voices that play 4-bit ADPCM, 8-bit or 16-bit PCM
// from memory, convert their sample rate to the 32 kHz output with linear interpolation, and mix
// into main left/right, an auxiliary bus and four remote-controller outputs.
//
// Audio frames are 96 output samples (3 ms). Each frame runs the registered frame callback, then
// mixes every running voice; the whole frame holds the interrupt lock, so code that changes voices
// under OSDisableInterrupts never races the mix. Headless, frames are pumped by AXHostRunFrames
// (tests, the shell's frame hook); the output goes to a WAV file or nowhere.
//
// Addresses are 64-bit on the host: the memory address of a sample scaled to the sample format
// (byte address x 2 for ADPCM nibbles, / 2 for 16-bit words, x 1 for 8-bit bytes).
#pragma once

#include "platform/types.h"

constexpr U32 AX_MAX_VOICES = 64;
constexpr U32 AX_FRAME_SAMPLES = 96;
constexpr U32 AX_OUTPUT_RATE = 32000;
constexpr U32 AX_REMOTE_COUNT = 4;

// Sample formats of AXPBADDR::format.
constexpr U16 AX_PB_FORMAT_ADPCM = 0;
constexpr U16 AX_PB_FORMAT_PCM16 = 10;
constexpr U16 AX_PB_FORMAT_PCM8 = 25;

// Parameter-block state.
constexpr U16 AX_PB_STATE_STOP = 0;
constexpr U16 AX_PB_STATE_RUN = 1;

// Mixer-control bits of the main and auxiliary outputs.
constexpr U32 AX_PB_MIXCTRL_L = 0x1;
constexpr U32 AX_PB_MIXCTRL_R = 0x2;
constexpr U32 AX_PB_MIXCTRL_AUXA = 0x4;

struct AXPBADDR {
    U16 loopFlag;
    U16 format;
    U64 loopAddress;
    U64 endAddress;
    U64 currentAddress;
};

struct AXPBADPCM {
    U16 a[8][2]; // coefficient pairs, signed 5.11 fixed point
    U16 gain;
    U16 pred_scale;
    U16 yn1;
    U16 yn2;
};

struct AXPBADPCMLOOP {
    U16 loop_pred_scale;
    U16 loop_yn1;
    U16 loop_yn2;
};

struct AXPBVE {
    U16 currentVolume;
    S16 currentDelta;
};

// Mix volumes: 0x8000 is unity.
struct AXPBMIX {
    U16 vL, vR;
    U16 vAuxAL, vAuxAR;
};

struct AXPBRMTMIX {
    U16 vMain[AX_REMOTE_COUNT];
};

struct AXPB {
    U16 state;
    U16 type;
    U16 srcType;
    U32 mixerCtrl;
    U16 remote;      // remote outputs on
    U32 rmtMixerCtrl; // bit 4n: main output towards remote n
    AXPBMIX mix;
    AXPBRMTMIX rmtMix;
    AXPBVE ve;
    AXPBADDR addr;
    AXPBADPCM adpcm;
    AXPBADPCMLOOP adpcmLoop;
    F32 srcRatio;
};

struct AXVPB;
typedef void (*AXVoiceCallback)(void* voice);
typedef void (*AXUserCallback)();
// Receives the auxiliary bus of one frame (left and right, AX_FRAME_SAMPLES each, 32-bit) and may
// change it in place; the result is returned into the main mix.
typedef void (*AXAuxCallback)(S32* left, S32* right, void* context);

struct AXVPB {
    AXPB pb;
    U32 sync;     // update flags written by the client
    U32 priority; // 0: free
    AXVoiceCallback callback;
    void* userContext;
    U32 index;
    // Decoder and converter state of the host mix.
    S16 hist1, hist2;
    U16 predScale;
    F32 frac;
    S32 s0, s1;
    bool primed;
};

void AXInit();
void AXQuit();
bool AXIsInit();
AXUserCallback AXRegisterCallback(AXUserCallback callback);
void AXRegisterAuxACallback(AXAuxCallback callback, void* context);

// Null when every voice is taken.
AXVPB* AXAcquireVoice(U32 priority, AXVoiceCallback callback, void* userContext);
void AXFreeVoice(AXVPB* voice);
void AXSetVoiceState(AXVPB* voice, U16 state);
void AXSetVoiceType(AXVPB* voice, U16 type);
void AXSetVoiceSrcType(AXVPB* voice, U16 type);
void AXSetVoiceSrcRatio(AXVPB* voice, F32 ratio);
void AXSetVoiceVe(AXVPB* voice, const AXPBVE* ve);
void AXSetVoiceAddr(AXVPB* voice, const AXPBADDR* addr);
void AXSetVoiceAdpcm(AXVPB* voice, const AXPBADPCM* adpcm);
void AXSetVoiceAdpcmLoop(AXVPB* voice, const AXPBADPCMLOOP* loop);
void AXSetVoiceCurrentAddr(AXVPB* voice, U64 address);
U32 AXGetDspCycles();
U32 AXGetMaxDspCycles();

// Copies up to `count` samples of remote output n (32 kHz mono 16-bit) from the remotes' read
// position, which stays where it is; returns how many there were.
U32 AXRmtGetSamples(U32 remote, S16* out, U32 count);
// Moves the read position of every remote output on by `count` samples (as far as each has them).
void AXRmtAdvancePtr(U32 count);
// Host side: the samples of remote output n not yet passed by the read position.
U32 AXHostRmtPending(U32 remote);

// Host addresses of memory the voices read.
U64 AXHostByteAddress(const void* p);
const U8* AXHostPointer(U64 byteAddress);

// ---- host side ----

// Runs `frames` audio frames (callback, then mix) and appends them to the WAV output, if any.
void AXHostRunFrames(U32 frames);
// Frames run since AXInit.
U64 AXHostFrameCount();
// Receives the main mix of every frame as it is made (interleaved stereo, AX_FRAME_SAMPLES
// frames), under the interrupt lock: a live sound device queues it. Null stops it.
typedef void (*AXHostOutputHook)(const S16* stereo, U32 frames);
void AXHostSetOutput(AXHostOutputHook hook);
// Starts writing the main mix (32 kHz stereo 16-bit) to `path`, and each remote output (32 kHz
// mono) to `path` with ".remoteN.wav" in place of its extension. False when a file cannot be made.
bool AXHostOpenWav(const char* path);
// False when a write to any of the files failed.
bool AXHostCloseWav();
// The main mix of the frames since the last call, interleaved stereo (tests measure it).
void AXHostCaptureMain(bool on);
const S16* AXHostCapturedMain(U32* frames);
void AXHostClearCapture();
// Takes a voice away as the library does when it needs it for itself (calls its drop callback).
void AXHostDropVoice(AXVPB* voice);
// Voices held by clients.
U32 AXHostVoicesInUse();

// MIX: the mixer's settings are the voices' own here.
void MIXInit();
void MIXQuit();
void MIXUpdateSettings();

// The synthesiser adds its own output to the main bus of each frame through this hook.
typedef void (*AXHostMixHook)(S32* left, S32* right, U32 samples);
void AXHostSetSynthMix(AXHostMixHook hook);
AXHostMixHook AXHostGetSynthMix();
