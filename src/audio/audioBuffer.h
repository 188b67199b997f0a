// AudioBuffer: the shared resource that owns the library buffer of one sound file, found under its
// .dsp, .ogg or .wav form and loaded at once or through the disc's whole-file asynchronous read.
//
// .dsp (console ADPCM), big-endian header:
//   offset  size  meaning
//   0       8     not read
//   8       4     U32 sample rate
//   12      2     U16 channel mode: 1 mono, anything else stereo
//   14      18    not read
//   32      ...   one ADPCM channel block, or two blocks of equal size (see the emulation)
// .wav: RIFF WAVE chunks, little-endian: "fmt " (U16 format tag 1, U16 channels, U32 rate,
//   U32 byte rate, U16 block align, U16 bits), "data" (samples), others skipped; pads to even.
// .ogg: Ogg Vorbis, decoded whole to 16-bit samples.
#pragma once

#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "platform/types.h"

class FileStream;
class OggVorbisFile;

class AudioBuffer : public ResourceInstance {
  public:
    explicit AudioBuffer(StringTableEntry filename);
    ~AudioBuffer() override;

    // The buffer for a sound name, trying its .dsp, .ogg and .wav forms; may be empty or unloaded.
    static Resource<AudioBuffer> find(const char* filename);
    // The resource manager never builds buffers from streams: always null.
    static ResourceInstance* construct(Stream& stream);

    bool beginAsyncLoad();
    bool isAsyncLoadFinished();
    bool endAsyncLoad();
    // The library buffer, loading the file now if needed; 0 on failure.
    U32 getALBuffer();
    bool isLoading() const { return mLoading; }

    bool readDsp(Stream* stream);
    bool readWAV(Stream* stream);
    bool readOgg(Stream* stream);
    static int oggRead(OggVorbisFile* file, char* buffer, int length, int bigEndian, int* section);

    StringTableEntry mFilename;
    U32 mALBuffer = 0;
    bool mLoading = false;
    FileStream* mStream = nullptr;

  private:
    bool readByExtension(Stream* stream);
    // readByExtension inside a load scope.
    bool loadByExtension(Stream* stream);
    void dropALBuffer();
};

// Length of a library buffer in milliseconds; 0 (and an error line) for a buffer without data.
U32 alxGetWaveLen(unsigned int alBuffer);
