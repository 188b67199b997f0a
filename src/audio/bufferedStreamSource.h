// The common half of the file streams (Vorbis and WAV): 16 library buffers of pieces of at most
// 32 KB kept in circulation on the stream's voice, refilled as the voice processes them, rewound
// at the end of a looping file. A class supplies the file: open, read a piece, rewind, close.
#pragma once

#include "audio/audioStreamSource.h"

class Stream;

class BufferedStreamSource : public AudioStreamSource {
  public:
    static constexpr U32 kBufferCount = 16;
    static constexpr U32 kPieceBytes = 0x8000;

    explicit BufferedStreamSource(const char* filename) : AudioStreamSource(filename) {}
    ~BufferedStreamSource() override;
    bool initStream() override;
    bool updateBuffers() override;
    void freeStream() override;
    void pause() override;
    void unpause() override;

    // Clears every member and frees what is held.
    void clear();
    void resetStream();

    U32 mBufferList[kBufferCount] = {};
    S32 mQueuedCount = 0;
    Stream* mStream = nullptr;
    bool mStreamActive = false;
    bool mEndOfFile = false;
    S32 mFormat = 0;
    U32 mFrequency = 0;
    U32 mTotalBytes = 0;
    U32 mBytesLeft = 0;
    bool mBuffersCreated = false;
    bool mSourceStarted = false; // initStream's queue has been started

  protected:
    // Opens mFilename and sets mFormat, mFrequency and mTotalBytes; false when it cannot.
    virtual bool openFile() = 0;
    virtual void closeFile() = 0;
    // Up to `max` bytes of samples in the console's byte order; 0 at the end or on failure.
    virtual U32 readPiece(U8* into, U32 max) = 0;
    virtual bool rewindFile() = 0;

    // Fills and queues up to 16 buffers from the current position; false on a library error.
    bool fillAndQueue(S32* queued);
    // Reads the next piece into `buffer`; false when no data came.
    bool refill(U32 buffer, bool* libraryError);
    void rewindIfLooping();
    void releaseBuffers();
};
