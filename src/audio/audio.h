// The sound layer: sixteen voices of the audio library, 32-bit sound handles, one-shot, looping and
// streamed sounds from descriptions or profiles, culling of the quietest sound when every voice is
// busy, the return of culled looping and streamed sounds, parameters, the listener, channel
// volumes and the periodic audio update. Main thread only.
//
// Handle: bit 31 looping, bit 30 streaming, bit 29 inactive (created, not started; on a record: no
// voice), bit 28 loading (a stream's voice not yet playing), bits 0-27 the serial. Handles name
// the same sound when equal after masking with 0x4FFFFFFF.
#pragma once

#include "audio/audioBuffer.h"
#include "audio/audioDescription.h"
#include "math/mMatrix.h"

class AudioDescription;
class AudioProfile;
class AudioEnvironment;
class AudioStreamSource;

constexpr U32 AUDIOHANDLE_LOOPING_BIT = 0x80000000;
constexpr U32 AUDIOHANDLE_STREAMING_BIT = 0x40000000;
constexpr U32 AUDIOHANDLE_INACTIVE_BIT = 0x20000000;
constexpr U32 AUDIOHANDLE_LOADING_BIT = 0x10000000;
constexpr U32 NULL_AUDIOHANDLE = 0;
constexpr U32 MAX_AUDIOSOURCES = 16;
constexpr U32 NUM_AUDIOTYPES = 32;

namespace Audio {

extern const F32 logtab[128];
F32 linearToDB(F32 value);
F32 DBToLinear(F32 value);

bool OpenALInit();
void OpenALShutdown();
bool prepareContext();
void shutdownContext();
void errorCallback(char* message);

// Channel volumes, 0..1.
extern F32 mAudioTypeVolume[NUM_AUDIOTYPES];

} // namespace Audio

// A looping buffer sound's record, kept while it has no voice.
struct LoopingImage : AudioSoundRecord {
    Resource<AudioBuffer> mBuffer;
    void clear();
};

U32 alxCreateSource(const Audio::Description* desc, const char* filename, const MatrixF* transform = nullptr,
                    AudioSampleEnvironment* env = nullptr);
U32 alxCreateSource(AudioDescription* datablock, const char* filename, const MatrixF* transform = nullptr,
                    AudioSampleEnvironment* env = nullptr);
U32 alxCreateSource(const AudioProfile* profile, const MatrixF* transform = nullptr);
U32 alxPlay(U32 handle);
U32 alxPlay(const AudioProfile* profile, const MatrixF* transform = nullptr, const Point3F* velocity = nullptr);
void alxStop(U32 handle);
void alxStopAll();
void alxPause(U32 handle);
void alxUnpause(U32 handle);
void alxPauseAll();
void alxUnpauseAll();
bool alxIsPlaying(U32 handle);
bool alxIsPaused(U32 handle);
bool alxIsValidHandle(U32 handle);
U32 alxFindSource(U32 handle);
U32 alxFindIndex(U32 handle);
AudioStreamSource* alxFindAudioStreamSource(U32 handle);

// Parameters by handle.
void alxSourcef(U32 handle, int param, float value);
void alxSourcefv(U32 handle, int param, const float* values);
void alxSource3f(U32 handle, int param, float x, float y, float z);
void alxSourcei(U32 handle, int param, int value);
void alxSourceMatrixF(U32 handle, const MatrixF* transform);
void alxGetSourcef(U32 handle, int param, float* value);
void alxGetSourcefv(U32 handle, int param, float* values);
void alxGetSource3f(U32 handle, int param, float* x, float* y, float* z);
void alxGetSourcei(U32 handle, int param, int* value);
void alxLoopSourcef(U32 handle, int param, float value);
void alxLoopSource3f(U32 handle, int param, float x, float y, float z);
void alxLoopSourcei(U32 handle, int param, int value);
void alxLoopGetSourcef(U32 handle, int param, float* value);
void alxLoopGetSource3f(U32 handle, int param, float* x, float* y, float* z);
void alxLoopGetSourcei(U32 handle, int param, int* value);
void alxStreamSourcef(U32 handle, int param, float value);
void alxStreamSource3f(U32 handle, int param, float x, float y, float z);
void alxStreamSourcei(U32 handle, int param, int value);
void alxStreamGetSourcef(U32 handle, int param, float* value);
void alxStreamGetSource3f(U32 handle, int param, float* x, float* y, float* z);
void alxStreamGetSourcei(U32 handle, int param, int* value);
bool alxSetVolume(U32 handle, float volume);
float alxGetVolume(U32 handle);
void alxUpdateTypeGain(U32 channel);

// Listener.
void alxListenerMatrixF(const MatrixF* transform);
void alxListenerf(int param, float value);
void alxGetListenerf(int param, float* value);
void alxGetListenerPoint3F(int param, Point3F* point);

// Environment: kept, without effect on the sound.
void alxSetEnvironment(const AudioEnvironment* env);
const AudioEnvironment* alxGetEnvironment();
void alxEnableEnvironmental(bool enable);
void alxEnvironmenti(int, int);
void alxEnvironmentf(int, float);
void alxGetEnvironmenti(int, int*);
void alxGetEnvironmentf(int, float*);
void alxEnvironmentInit();
void alxEnvironmentDestroy();

// Stream time.
float alxGetStreamPosition(U32 handle);
float alxGetStreamDuration(U32 handle);
bool alxSeekToStreamPosition(U32 handle, float seconds);

// The audio update and its steps.
void alxUpdate();
void alxUpdateMaxDistance();
void alxCloseHandles();
void alxUpdateScores(bool voicesOnly);
void alxAsyncUpdate();
bool cullSource(U32* index, float volume);
void alxLoopingUpdate();
void alxStreamingUpdate();

// State read by tests and the script functions.
namespace Audio {
U32 numSources();
U32 voiceHandle(U32 index);
U32 voiceSource(U32 index);
F32 voiceScore(U32 index);
U32 loopingCount();
U32 loopingInactiveCount();
U32 loopingCulledCount();
U32 loopingFreeCount();
U32 streamingCount();
bool environmentEnabled();
} // namespace Audio
