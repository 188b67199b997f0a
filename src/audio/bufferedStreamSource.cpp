#include "audio/bufferedStreamSource.h"

#include "audio/kioal.h"

namespace {
// One staging buffer for every stream: all run on the main thread.
U8 gPiece[BufferedStreamSource::kPieceBytes];
} // namespace

BufferedStreamSource::~BufferedStreamSource() {
    // Each class closes its own file in its destructor; the buffers are freed here.
    releaseBuffers();
}

void BufferedStreamSource::clear() {
    if (mStream || mStreamActive)
        freeStream();
    releaseBuffers();
    clearRecord();
    mQueuedCount = 0;
    mStreamActive = mEndOfFile = false;
    mFormat = 0;
    mFrequency = mTotalBytes = mBytesLeft = 0;
}

void BufferedStreamSource::releaseBuffers() {
    if (!mBuffersCreated)
        return;
    alSourceStop(mSource);
    alGetError();
    alSourcei(mSource, AL_BUFFER, 0);
    alGetError();
    alDeleteBuffers(kBufferCount, mBufferList);
    alGetError();
    for (U32& name : mBufferList)
        name = 0;
    mBuffersCreated = false;
}

bool BufferedStreamSource::initStream() {
    mEndOfFile = false;
    mFinished = false;
    mSourceStarted = false;
    alSourceStop(mSource);
    alSourcei(mSource, AL_BUFFER, 0);
    if (!openFile())
        return false;
    mBytesLeft = mTotalBytes;
    alGetError();
    alGenBuffers(kBufferCount, mBufferList);
    if (alGetError() != AL_NO_ERROR) {
        closeFile();
        return false;
    }
    mBuffersCreated = true;
    S32 queued = 0;
    if (!fillAndQueue(&queued)) {
        freeStream();
        return false;
    }
    mQueuedCount = queued;
    // The queue repeats if playback outruns the refills; the last piece of a file that does not
    // loop must play out instead.
    alSourcei(mSource, AL_LOOPING, (mEndOfFile && !mDescription.isLooping) ? 0 : 1);
    mStreamActive = true;
    mReady = true;
    return true;
}

bool BufferedStreamSource::refill(U32 buffer, bool* libraryError) {
    *libraryError = false;
    if (mBytesLeft <= kPieceBytes)
        mEndOfFile = true;
    U32 n = readPiece(gPiece, kPieceBytes);
    if (n == 0) {
        mEndOfFile = true;
        return false;
    }
    mBytesLeft -= n < mBytesLeft ? n : mBytesLeft;
    alGetError();
    alBufferData(buffer, mFormat, gPiece, n, mFrequency);
    if (alGetError() != AL_NO_ERROR) {
        *libraryError = true;
        return false;
    }
    return true;
}

bool BufferedStreamSource::fillAndQueue(S32* queued) {
    U32 filled = 0;
    while (filled < kBufferCount && !mEndOfFile) {
        bool error = false;
        if (!refill(mBufferList[filled], &error)) {
            if (error)
                return false;
            break;
        }
        ++filled;
    }
    alGetError();
    if (filled)
        alSourceQueueBuffers(mSource, filled, mBufferList);
    if (alGetError() != AL_NO_ERROR)
        return false;
    *queued = S32(filled);
    return true;
}

void BufferedStreamSource::rewindIfLooping() {
    if (mEndOfFile && mDescription.isLooping && rewindFile()) {
        mBytesLeft = mTotalBytes;
        mEndOfFile = false;
    }
}

bool BufferedStreamSource::updateBuffers() {
    if (!mReady || mFinished)
        return false;
    rewindIfLooping();
    alGetError();
    int state = AL_INITIAL;
    alGetSourcei(mSource, AL_SOURCE_STATE, &state);
    // The stream starts its own source, and restarts it when it ran dry before the file ended;
    // a source stopped after the last piece has played out.
    if (!mSourceStarted || ((state == AL_STOPPED || state == AL_INITIAL) && !mEndOfFile)) {
        alSourcePlay(mSource);
        mSourceStarted = true;
        return true;
    }
    // The last pieces stay queued until the source has played them out and stopped: a queue
    // emptied under a playing source would leave it playing nothing for ever.
    if (mEndOfFile && state != AL_STOPPED)
        return true;
    int processed = 0;
    alGetSourcei(mSource, AL_BUFFERS_PROCESSED, &processed);
    for (int i = 0; i < processed; ++i) {
        U32 name = 0;
        alSourceUnqueueBuffers(mSource, 1, &name);
        if (alGetError() != AL_NO_ERROR)
            return false;
        if (!mEndOfFile) {
            bool error = false;
            if (refill(name, &error)) {
                alSourceQueueBuffers(mSource, 1, &name);
                if (alGetError() != AL_NO_ERROR)
                    return false;
                if (mEndOfFile && !mDescription.isLooping)
                    alSourcei(mSource, AL_LOOPING, 0);
            } else if (error) {
                return false;
            } else {
                --mQueuedCount;
            }
            rewindIfLooping();
        } else if (--mQueuedCount <= 0) {
            mFinished = true;
            return false;
        }
    }
    return true;
}

void BufferedStreamSource::freeStream() {
    mStreamActive = false;
    closeFile();
    releaseBuffers();
}

void BufferedStreamSource::resetStream() {
    rewindFile();
    mBytesLeft = mTotalBytes;
    mEndOfFile = false;
}

void BufferedStreamSource::pause() {
    alSourcePause(mSource);
}

void BufferedStreamSource::unpause() {
    alSourcePlay(mSource);
}
