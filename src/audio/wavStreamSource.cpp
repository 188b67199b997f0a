/*
 * Streams the sample data of a RIFF/WAVE file. openFile walks the chunks until it has a supported
 * format and the data after it, and leaves the stream at the first sample. readPiece hands out the
 * data and counts mFileLeft down, so chunks after the samples are never played, while rewindFile
 * restores both position and count. 16-bit samples are swapped to high byte first on the way.
 */
#include "audio/wavStreamSource.h"

#include "audio/kioal.h"
#include "console/console.h"
#include "core/res/resManager.h"
#include "core/stream.h"

#include <cstring>

namespace {

// Builds the value byte by byte, so the result does not depend on the host's byte order: 44 AC 00
// 00 (hex) gives 44,100.
U32 le32(const U8* p) {
    return U32(p[0]) | U32(p[1]) << 8 | U32(p[2]) << 16 | U32(p[3]) << 24;
}
U16 le16(const U8* p) {
    return U16(p[0] | p[1] << 8);
}

} // namespace

WavStreamSource::WavStreamSource(const char* filename) : BufferedStreamSource(filename) {}

WavStreamSource::~WavStreamSource() {
    if (mStreamActive && mReady)
        freeStream();
    closeFile();
}

bool WavStreamSource::openFile() {
    closeFile();
    mStream = ResourceManager ? ResourceManager->openStream(mFilename) : nullptr;
    if (!mStream)
        return false;
    U32 total = mStream->getStreamSize();
    U8 riff[12];
    if (total < 12 || !mStream->read(12, riff) || std::memcmp(riff, "RIFF", 4) || std::memcmp(riff + 8, "WAVE", 4)) {
        closeFile();
        return false;
    }
    bool haveFormat = false;
    for (;;) {
        U32 at = mStream->getPosition();
        U8 head[8];
        if (total - at < 8 || !mStream->read(8, head))
            break;
        U32 size = le32(head + 4);
        // A chunk that claims more bytes than the file still has ends the search, and the file is
        // refused.
        if (size > total - at - 8)
            break;
        if (!std::memcmp(head, "fmt ", 4)) {
            U8 f[16];
            if (size < 16 || !mStream->read(16, f))
                break;
            U16 channels = le16(f + 2), bits = le16(f + 14);
            // Offsets within the chunk: format tag at 0 (1 is plain PCM), channels at 2, sample
            // rate at 4, bits per sample at 14.
            if (le16(f) != 1 || (bits != 8 && bits != 16) || channels < 1 || channels > 2 || le32(f + 4) == 0) {
                Con::errorf("WavStreamSource: %s is not 8- or 16-bit mono or stereo PCM", mFilename);
                break;
            }
            mFormat = channels == 1 ? (bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                    : (bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
            mFrequency = le32(f + 4);
            haveFormat = true;
        } else if (!std::memcmp(head, "data", 4) && haveFormat) {
            mDataStart = at + 8;
            mTotalBytes = mFileLeft = size;
            mStream->setPosition(mDataStart);
            return true;
        }
        // Counts from the chunk's start, however much of it was read. Chunks are padded to even
        // length: one at 36 with size 5 is followed by one at 36 + 8 + 5 + 1 = 50.
        mStream->setPosition(at + 8 + size + (size & 1));
    }
    closeFile();
    return false;
}

void WavStreamSource::closeFile() {
    if (mStream) {
        ResourceManager->closeStream(mStream);
        mStream = nullptr;
    }
}

U32 WavStreamSource::readPiece(U8* into, U32 max) {
    U32 n = mFileLeft < max ? mFileLeft : max;
    if (!mStream || n == 0 || !mStream->read(n, into))
        return 0;
    mFileLeft -= n;
    // 8-bit samples are single bytes and have no order to swap.
    if (mFormat == AL_FORMAT_MONO16 || mFormat == AL_FORMAT_STEREO16)
        convertData(reinterpret_cast<short*>(into), n);
    return n;
}

bool WavStreamSource::rewindFile() {
    if (!mStream || !mStream->setPosition(mDataStart))
        return false;
    mFileLeft = mTotalBytes;
    return true;
}

void WavStreamSource::convertData(short* data, unsigned int bytes) {
    U8* p = reinterpret_cast<U8*>(data);
    // An odd last byte stays as it is: with 5 bytes, pairs 0-1 and 2-3 are swapped and byte 4 is
    // left.
    for (unsigned int i = 0; i + 1 < bytes; i += 2)
        std::swap(p[i], p[i + 1]);
}

F32 WavStreamSource::getElapsedTime() {
    Con::warnf("GetElapsedTime not implemented in WaveStreams yet");
    return -1.0f;
}

F32 WavStreamSource::getTotalTime() {
    Con::warnf("GetTotalTime not implemented in WaveStreams yet");
    return -1.0f;
}

bool WavStreamSource::seekToTime(F32) {
    Con::warnf("seekToTime not implemented in WaveStreams yet");
    return false;
}
