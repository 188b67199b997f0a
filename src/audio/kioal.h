// The audio library the sound layer is written against: an OpenAL 1.1 subset (buffers, sources
// with buffer queues, one listener, one device and context, an error word) emulated over the
// console's voices. Errors overwrite one another; alGetError returns the word and clears it.
#pragma once

constexpr int AL_NO_ERROR = 0;
constexpr int AL_INVALID_NAME = 0xA001;
constexpr int AL_INVALID_VALUE = 0xA003;
constexpr int AL_INVALID_OPERATION = 0xA004;
constexpr int AL_OUT_OF_MEMORY = 0xA005;

constexpr int AL_INITIAL = 0x1011;
constexpr int AL_PLAYING = 0x1012;
constexpr int AL_PAUSED = 0x1013;
constexpr int AL_STOPPED = 0x1014;

constexpr int AL_STATIC = 0x1028;
constexpr int AL_STREAMING = 0x1029;
constexpr int AL_UNDETERMINED = 0x1030;

constexpr int AL_SOURCE_RELATIVE = 0x202;
constexpr int AL_CONE_INNER_ANGLE = 0x1001;
constexpr int AL_CONE_OUTER_ANGLE = 0x1002;
constexpr int AL_PITCH = 0x1003;
constexpr int AL_POSITION = 0x1004;
constexpr int AL_DIRECTION = 0x1005;
constexpr int AL_VELOCITY = 0x1006;
constexpr int AL_LOOPING = 0x1007;
constexpr int AL_BUFFER = 0x1009;
constexpr int AL_GAIN = 0x100A;
constexpr int AL_MIN_GAIN = 0x100D;
constexpr int AL_MAX_GAIN = 0x100E;
constexpr int AL_ORIENTATION = 0x100F;
constexpr int AL_SOURCE_STATE = 0x1010;
constexpr int AL_BUFFERS_QUEUED = 0x1015;
constexpr int AL_BUFFERS_PROCESSED = 0x1016;
constexpr int AL_REFERENCE_DISTANCE = 0x1020;
constexpr int AL_ROLLOFF_FACTOR = 0x1021;
constexpr int AL_CONE_OUTER_GAIN = 0x1022;
constexpr int AL_MAX_DISTANCE = 0x1023;

constexpr int AL_FORMAT_MONO8 = 0x1100;
constexpr int AL_FORMAT_MONO16 = 0x1101;
constexpr int AL_FORMAT_STEREO8 = 0x1102;
constexpr int AL_FORMAT_STEREO16 = 0x1103;
constexpr int AL_FORMAT_ADPCM_MONO = 0x1110;
constexpr int AL_FORMAT_ADPCM_STEREO = 0x1111;

constexpr int AL_FREQUENCY = 0x2001;
constexpr int AL_BITS = 0x2002;
constexpr int AL_CHANNELS = 0x2003;
constexpr int AL_SIZE = 0x2004;

constexpr int AL_VENDOR = 0xB001;
constexpr int AL_VERSION = 0xB002;
constexpr int AL_RENDERER = 0xB003;
constexpr int AL_EXTENSIONS = 0xB004;

constexpr int AL_NONE = 0;
constexpr int AL_INVERSE_DISTANCE = 0xD001;
constexpr int AL_INVERSE_DISTANCE_CLAMPED = 0xD002;

// Integer source parameters: play on remote controller n's speaker instead of the television.
constexpr int AL_REMOTE_SPEAKER_0 = 0xB000;
constexpr int AL_REMOTE_SPEAKER_1 = 0xB001;
constexpr int AL_REMOTE_SPEAKER_2 = 0xB002;
constexpr int AL_REMOTE_SPEAKER_3 = 0xB003;

// The sound layer's own linear gain; the library itself refuses it.
constexpr int AL_GAIN_LINEAR = 0xFF01;

void* alcOpenDevice(unsigned char* deviceName);
void alcCloseDevice(void* device);
void* alcCreateContext(void* device, int* attributes);
int alcMakeContextCurrent(void* context);
void* alcGetCurrentContext();
void alcDestroyContext(void* context);

void alEnable(int capability);
int alGetError();
const char* alGetString(int param);
void alDistanceModel(int model);

void alListenerf(int param, float value);
void alListener3f(int param, float x, float y, float z);
void alListenerfv(int param, const float* values);
void alGetListenerf(int param, float* value);
void alGetListener3f(int param, float* x, float* y, float* z);
void alGetListeneri(int param, int* value);

void alGenBuffers(unsigned int n, unsigned int* names);
void alDeleteBuffers(unsigned int n, const unsigned int* names);
int alIsBuffer(unsigned int name);
void alBufferData(unsigned int name, int format, const void* data, unsigned int size, unsigned int frequency);
void alGetBufferi(unsigned int name, int param, int* value);
void alDisconnectBuffer(unsigned int name);

void alGenSources(unsigned int n, unsigned int* names);
void alDeleteSources(unsigned int n, const unsigned int* names);
void alSourcei(unsigned int source, int param, int value);
void alSourcef(unsigned int source, int param, float value);
void alSource3f(unsigned int source, int param, float x, float y, float z);
void alSourcefv(unsigned int source, int param, const float* values);
void alGetSourcei(unsigned int source, int param, int* value);
void alGetSourcef(unsigned int source, int param, float* value);
void alGetSourcefv(unsigned int source, int param, float* values);
void alSourcePlayv(unsigned int n, const unsigned int* sources);
void alSourcePlay(unsigned int source);
void alSourceStopv(unsigned int n, const unsigned int* sources);
void alSourceStop(unsigned int source);
void alSourcePause(unsigned int source);
void alSourceQueueBuffers(unsigned int source, unsigned int n, const unsigned int* buffers);
void alSourceUnqueueBuffers(unsigned int source, unsigned int n, unsigned int* buffers);

// The script names of parameters: the first entry whose flags hold all of `flags`, else -1.
// Flags: 0x1 source, 0x2 listener, 0x4 context query, 0x10 get, 0x20 set, 0x40 integer,
// 0x80 float, 0x100 three floats, 0x200 float vector.
int getEnum(const char* name, unsigned int flags);

// The emulation's report through OSReport.
void kioalDumpMem();

namespace Audio {
bool OpenALDLLInit();
void OpenALDLLShutdown();
} // namespace Audio
