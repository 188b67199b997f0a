/*
 * Decodes an Ogg Vorbis file into 16-bit samples for the buffered streaming base class. openFile
 * opens the resource stream, attaches the decoder and derives format, rate and decoded size;
 * readPiece then supplies samples, high byte first, through oggRead. Seeking throws away the
 * queued audio and refills it from the new position. mOggOpen tells whether the decoder may be
 * used, and the decoder must be cleared before its stream is closed.
 */
#include "audio/vorbisStreamSource.h"

#include "audio/audioBuffer.h"
#include "audio/kioal.h"
#include "console/loadBoundary.h"
#include "core/res/resManager.h"
#include "platform/loadTripwire.h"

namespace {
// The decoding library reads a stream a piece at a time, never more than its 64 KiB chunk.
constexpr U64 kDecoderPiece = U64(64) << 10;
} // namespace

VorbisStreamSource::VorbisStreamSource(const char* filename) : BufferedStreamSource(filename) {}

VorbisStreamSource::~VorbisStreamSource() {
    if (mStreamActive && mReady)
        freeStream();
    // Called here because a virtual call from the base destructor would no longer reach this
    // class's closeFile.
    closeFile();
}

bool VorbisStreamSource::openFile() {
    closeFile();
    mStream = ResourceManager ? ResourceManager->openStream(mFilename) : nullptr;
    if (!mStream)
        return false;
    // The headers and the packet survey read the file: a load, refused by name.
    bool opened = false;
    Con::loadOrRefuse(mFilename, [&] { opened = mOggFile.ov_open(mStream, nullptr, 0, mFilename) >= 0; });
    if (!opened) {
        closeFile();
        return false;
    }
    mOggOpen = true;
    vorbis_info* info = mOggFile.ov_info(-1);
    S64 samples = mOggFile.ov_pcm_total(-1);
    // An unseekable stream reports a negative total and is refused here. The decoded size must
    // also fit 32 bits: 441,000 stereo frames make 441,000 * 2 * 2 = 1,764,000 bytes.
    if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0 || samples <= 0 ||
        samples * info->channels * 2 > S64(0xFFFFFFFF)) {
        closeFile();
        return false;
    }
    mFrequency = U32(info->rate);
    mFormat = info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    mTotalBytes = U32(samples * info->channels * 2);
    return true;
}

void VorbisStreamSource::closeFile() {
    if (mOggOpen) {
        mOggFile.ov_clear();
        mOggOpen = false;
    }
    if (mStream) {
        ResourceManager->closeStream(mStream);
        mStream = nullptr;
    }
}

int VorbisStreamSource::oggRead(char* buffer, int length, int bigEndian, int* section) {
    int done = 0;
    // Returns fewer bytes than asked at the end of the file or on a decoder error. A hole in the
    // data is passed over and decoding goes on after it.
    while (done < length) {
        int piece = length - done < 4096 ? length - done : 4096;
        long n = mOggFile.ov_read(buffer + done, piece, bigEndian, section);
        if (n == OV_HOLE)
            continue;
        if (n <= 0)
            break;
        done += int(n);
    }
    return done;
}

U32 VorbisStreamSource::readPiece(U8* into, U32 max) {
    if (!mOggOpen)
        return 0;
    Memory::BoundedReads bounded("a stream plays through the source's buffers of fixed size", kDecoderPiece);
    return U32(oggRead(reinterpret_cast<char*>(into), int(max), 1, &mSection));
}

bool VorbisStreamSource::rewindFile() {
    Memory::BoundedReads bounded("a rewind reads the stream's first pages into the decoder's fixed state",
                                 kDecoderPiece);
    return mOggOpen && mOggFile.ov_pcm_seek(0) == 0;
}

F32 VorbisStreamSource::getElapsedTime() {
    // This is the decoder's position, so it runs ahead of what is heard by the audio still queued.
    return mOggOpen ? F32(mOggFile.ov_time_tell()) : 0.0f;
}

F32 VorbisStreamSource::getTotalTime() {
    return mOggOpen ? F32(mOggFile.ov_time_total(-1)) : 0.0f;
}

bool VorbisStreamSource::seekToTime(F32 seconds) {
    mEndOfFile = false;
    int state = 0;
    alGetSourcei(mSource, AL_SOURCE_STATE, &state);
    if ((state != AL_PLAYING && state != AL_PAUSED) || !mOggOpen || !mOggFile.ov_seekable())
        return false;
    alSourceStop(mSource);
    alSourcei(mSource, AL_BUFFER, 0);
    F64 total = mOggFile.ov_time_total(-1);
    F64 to = seconds < 0 ? 0.0 : seconds;
    // Stays a millisecond short of the end so there is something left to decode: 12 s in a 10 s
    // file becomes 9.999 s. A file shorter than that falls back to 0.
    if (to > total - 0.001)
        to = total - 0.001;
    if (to < 0)
        to = 0;
    mOggFile.ov_time_seek(to);
    vorbis_info* info = mOggFile.ov_info(-1);
    // Frames become bytes, 2 each for mono and 4 for stereo: frame 88,200 in stereo is 352,800
    // bytes already consumed.
    U64 consumed = U64(mOggFile.ov_pcm_tell()) * (info && info->channels == 1 ? 2 : 4);
    mBytesLeft = consumed < mTotalBytes ? U32(mTotalBytes - consumed) : 0;
    mBuffersCreated = true;
    S32 queued = 0;
    if (!fillAndQueue(&queued))
        return false;
    mQueuedCount = queued;
    alSourcei(mSource, AL_LOOPING, 0);
    // The new pieces play at once (an empty queue that does not loop cannot be started first).
    alSourcePlay(mSource);
    mSourceStarted = true;
    updateBuffers();
    // Filling needed a playing voice, so a paused one is paused again only now.
    if (state == AL_PAUSED)
        alSourcePause(mSource);
    return true;
}

void VorbisStreamSource::setNewFile(const char* filename) {
    closeFile();
    mNewName = filename ? filename : "";
    // mFilename is a bare pointer, so mNewName holds the text for as long as the name is in use.
    mFilename = mNewName.c_str();
    if (!openFile()) {
        mEndOfFile = true;
        mReady = false;
        return;
    }
    mBytesLeft = mTotalBytes;
    mEndOfFile = false;
    mReady = true;
}
