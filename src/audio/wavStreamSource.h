// Streams a PCM .wav file, 32 KB of samples per buffer. The header is read by its chunks
// ("fmt " then "data", others skipped); only 8- and 16-bit mono or stereo PCM is streamed.
#pragma once

#include "audio/bufferedStreamSource.h"

class WavStreamSource : public BufferedStreamSource {
  public:
    explicit WavStreamSource(const char* filename);
    ~WavStreamSource() override;
    F32 getElapsedTime() override;
    F32 getTotalTime() override;
    bool seekToTime(F32 seconds) override;
    // Swaps the two bytes of each of bytes / 2 samples.
    static void convertData(short* data, unsigned int bytes);

    U32 mDataStart = 0;

  protected:
    bool openFile() override;
    void closeFile() override;
    U32 readPiece(U8* into, U32 max) override;
    bool rewindFile() override;

  private:
    U32 mFileLeft = 0; // bytes of the data chunk not yet read
};
