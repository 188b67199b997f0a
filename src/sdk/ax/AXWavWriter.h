// A 16-bit PCM RIFF WAVE file written as samples arrive; the sizes in the header are kept current
// after every append, so a file cut short by a crash still reads.
//
// Header (little-endian): "RIFF", U32 36 + data bytes, "WAVE", "fmt ", U32 16, U16 1 (PCM),
// U16 channels, U32 rate, U32 byte rate, U16 block align, U16 16 (bits), "data", U32 data bytes.
#pragma once

#include "platform/types.h"

#include <cstdio>

class AXWavWriter {
  public:
    ~AXWavWriter() { close(); }
    bool open(const char* path, U32 channels, U32 rate);
    void append(const S16* samples, U32 frames);
    // False when a write or the close failed since the file was opened.
    bool close();
    bool isOpen() const { return mFile != nullptr; }

  private:
    void patchSizes();
    FILE* mFile = nullptr;
    U32 mChannels = 0;
    U32 mDataBytes = 0;
    bool mFailed = false;
};
