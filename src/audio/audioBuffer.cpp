/*
 * Turns a sound file on disc into an OpenAL buffer that voices can play, from ADPCM, wave or Ogg
 * Vorbis data. find picks which form of a sound exists and registers it with the resource manager;
 * no samples are read for the buffer until getALBuffer asks for it or an asynchronous load is
 * ended. The asynchronous path runs beginAsyncLoad, isAsyncLoadFinished, endAsyncLoad, and shares
 * mStream, mLoading and mALBuffer with the direct path. Both create the buffer name first and then
 * call loadByExtension, whose readers fill mALBuffer; on failure the name is deleted and set back
 * to 0, so a later call can try again.
 */
#include "audio/audioBuffer.h"

#include "audio/kioal.h"
#include "audio/oggVorbisFile.h"
#include "console/console.h"
#include "console/loadBoundary.h"
#include "core/res/resStreamBytes.h"
#include "core/stream.h"
#include "platform/disc/fileStream.h"
#include "platform/platformString.h"

#include <cstring>
#include <vector>

namespace {

// Decoded Ogg sounds larger than this are refused instead of filling memory.
constexpr U64 kMaxDecodedBytes = 32u << 20;

// Most significant byte first, whatever the host's order: 00 00 56 22 gives 0x5622, which is
// 22050.
U32 be32(const U8* p) {
    return U32(p[0]) << 24 | U32(p[1]) << 16 | U32(p[2]) << 8 | p[3];
}

// A sound file read whole (and the samples taken from it) must fit beside its voice buffer in
// MEM2; the decoded Ogg bound above, halved for the copy the voices keep.
constexpr U32 kMaxSoundFileBytes = 16u << 20;

bool readAll(Stream* s, std::vector<U8>& out, const char* name) {
    U32 size = s->getStreamSize();
    // The size is checked before the vector grows, so an oversized file is turned away without the
    // memory being asked for.
    if (!resWholeFileFits("AudioBuffer", name, size, kMaxSoundFileBytes) || !resCopyFits("AudioBuffer", name, size))
        return false;
    out.resize(size);
    s->setPosition(0);
    // An empty file counts as read and leaves out empty; readDsp then rejects it by its size.
    return size == 0 || s->read(size, out.data());
}

// Little-endian 16-bit samples to the voices' (the console's) big-endian order.
void swap16(U8* data, U32 bytes) {
    // The bound i + 1 < bytes leaves an odd last byte where it is: with 5 bytes, pairs 0-1 and 2-3
    // are swapped and byte 4 stays.
    for (U32 i = 0; i + 1 < bytes; i += 2)
        std::swap(data[i], data[i + 1]);
}

} // namespace

AudioBuffer::AudioBuffer(StringTableEntry filename) : mFilename(filename) {}

AudioBuffer::~AudioBuffer() {
    dropALBuffer();
    // A stream is still held here when an asynchronous load was begun and never ended.
    if (mStream) {
        ResourceManager->closeStream(mStream);
        mStream = nullptr;
    }
}

void AudioBuffer::dropALBuffer() {
    if (mALBuffer) {
        // The buffer is taken off its sources before deletion, because OpenAL refuses to delete a
        // buffer that a source still uses. The alGetError calls discard any error, so that a later
        // check doesn't mistake it for its own.
        alDisconnectBuffer(mALBuffer);
        alGetError();
        alDeleteBuffers(1, &mALBuffer);
        alGetError();
        mALBuffer = 0;
    }
}

// Builds nothing from a stream; the instances are made in find and handed to the resource manager
// there.
ResourceInstance* AudioBuffer::construct(Stream&) {
    return nullptr;
}

Resource<AudioBuffer> AudioBuffer::find(const char* filename) {
    Resource<AudioBuffer> result;
    size_t len = filename ? std::strlen(filename) : 0;
    if (len == 0 || len >= 1024 || !ResourceManager)
        return result;
    char names[3][1024 + 2];
    static const char* const kForms[3] = {"dsp", "ogg", "wav"};
    // Cuts the three-letter extension but keeps the dot: "a/b.wav" has length 7, so 4 characters
    // stay and "a/b.dsp", "a/b.ogg" and "a/b.wav" are tried. The 4 bytes copied after them include
    // the terminating zero.
    size_t keep = len > 3 ? len - 3 : len - 1;
    for (int i = 0; i < 3; ++i) {
        std::memcpy(names[i], filename, keep);
        std::memcpy(names[i] + keep, kForms[i], 4);
    }
    // Forms already loaded are looked for first, in the order dsp, ogg, wav, so a sound in memory
    // is shared before another form is registered.
    for (int i = 0; i < 3; ++i) {
        result = ResourceManager->load(names[i], false);
        if (result.getEntry() && result.getEntry()->isLoaded())
            return result;
    }
    for (int i = 0; i < 3; ++i) {
        // The extension asked for does not matter: with both a dsp and a wav present, a request
        // for the wav gets the dsp.
        if (ResourceManager->getPathOf(names[i])) {
            ResourceManager->add(names[i], new AudioBuffer(StringTable->insert(names[i])), false);
            result = ResourceManager->load(names[i], false);
            return result;
        }
    }
    return result;
}

bool AudioBuffer::beginAsyncLoad() {
    // One load at a time: a second begin while a stream is held returns false and leaves the first
    // untouched.
    if (mLoading || mStream)
        return false;
    if (!alcGetCurrentContext())
        return false;
    // A buffer that is already valid needs no load. mLoading stays false, so isAsyncLoadFinished
    // and endAsyncLoad both return true at once.
    if (mALBuffer && alIsBuffer(mALBuffer))
        return true;
    ResourceObject* entry = ResourceManager->find(mFilename);
    Stream* stream = entry ? ResourceManager->openStream(entry) : nullptr;
    if (!stream)
        return false;
    // Just a FileStream can be waited on through isLoaded. Another kind of stream is closed again
    // and false returned, which leaves the sound to the direct load in getALBuffer.
    if (auto* file = dynamic_cast<FileStream*>(stream)) {
        mStream = file;
        mLoading = true;
        return true;
    }
    ResourceManager->closeStream(stream);
    return false;
}

bool AudioBuffer::isAsyncLoadFinished() {
    return !mLoading || (mStream && mStream->isLoaded());
}

bool AudioBuffer::endAsyncLoad() {
    if (!mLoading)
        return true;
    // Cleared before the work, so a failed load is not taken as still pending by the next
    // getALBuffer, which can then start afresh.
    mLoading = false;
    alGetError();
    // beginAsyncLoad sets mLoading just when there was no valid buffer, so overwriting the old
    // name loses nothing.
    mALBuffer = 0;
    alGenBuffers(1, &mALBuffer);
    bool ok = false;
    if (alGetError() == AL_NO_ERROR && mALBuffer != 0)
        ok = loadByExtension(mStream);
    ResourceManager->closeStream(mStream);
    mStream = nullptr;
    if (!ok) {
        if (mALBuffer)
            alDeleteBuffers(1, &mALBuffer);
        alGetError();
        mALBuffer = 0;
    }
    return ok;
}

U32 AudioBuffer::getALBuffer() {
    // A pending load is completed here first. If it fails, this call returns 0 rather than reading
    // the file a second time.
    if (mLoading && !endAsyncLoad())
        return 0;
    if (!alcGetCurrentContext())
        return 0;
    // Clears an older error, so the check below judges alGenBuffers alone.
    alGetError();
    if (mALBuffer && alIsBuffer(mALBuffer))
        return mALBuffer;
    alGenBuffers(1, &mALBuffer);
    if (alGetError() != AL_NO_ERROR) {
        mALBuffer = 0;
        return 0;
    }
    ResourceObject* entry = ResourceManager->find(mFilename);
    Stream* stream = entry ? ResourceManager->openStream(entry) : nullptr;
    bool ok = stream && loadByExtension(stream);
    if (stream)
        ResourceManager->closeStream(stream);
    if (!ok) {
        alDeleteBuffers(1, &mALBuffer);
        alGetError();
        mALBuffer = 0;
        return 0;
    }
    return mALBuffer;
}

bool AudioBuffer::loadByExtension(Stream* stream) {
    // The samples and their copy for the voices are taken inside a load scope: a sound the heaps
    // cannot hold is refused by name and gives back what it took.
    bool ok = false;
    // Both must hold: the load scope was not refused, and the reader itself reported success.
    return Con::loadOrRefuse(mFilename, [&] { ok = readByExtension(stream); }) && ok;
}

bool AudioBuffer::readByExtension(Stream* stream) {
    size_t len = std::strlen(mFilename);
    if (len <= 3 || !stream)
        return false;
    // The last four characters, dot included, which is why names of three or fewer are rejected
    // above. The comparison ignores case.
    const char* ext = mFilename + len - 4;
    if (dStricmp(ext, ".dsp") == 0)
        return readDsp(stream);
    if (dStricmp(ext, ".wav") == 0)
        return readWAV(stream);
    if (dStricmp(ext, ".ogg") == 0)
        return readOgg(stream);
    return false;
}

bool AudioBuffer::readDsp(Stream* stream) {
    const U8* data = nullptr;
    U32 size = stream->getStreamSize();
    std::vector<U8> copy;
    if (auto* file = dynamic_cast<FileStream*>(stream)) {
        // The file's bytes are used in place, without the copy that the other branch makes; data
        // must not be used once the caller closes the stream.
        data = static_cast<const U8*>(file->getFilePointer());
        if (!data)
            return false;
    } else {
        if (!readAll(stream, copy, mFilename))
            return false;
        data = copy.data();
    }
    // A header and at least one channel block header.
    if (size < 32 + 64)
        return false;
    alGetError();
    U16 mode = U16(data[12] << 8 | data[13]);
    int format = mode == 1 ? AL_FORMAT_ADPCM_MONO : AL_FORMAT_ADPCM_STEREO;
    // The sample rate is the big-endian word at offset 8. The channel block headers stay in front
    // of the samples passed on, since only the first 32 bytes are skipped.
    alBufferData(mALBuffer, format, data + 32, size - 32, be32(data + 8));
    return alGetError() == AL_NO_ERROR;
}

// Decided: a file whose "RIFF" and "WAVE" identifiers are not those is refused, where the reader
// the format was first written for reads on regardless. Reading chunk sizes out of bytes that are
// not a wave file gives no sound, only a wrong one.
bool AudioBuffer::readWAV(Stream* stream) {
    U32 total = stream->getStreamSize();
    U8 header[12];
    if (total < 12 || !stream->read(12, header) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return false;
    int format = AL_FORMAT_MONO16;
    U32 frequency = 22050;
    U32 frameBytes = 2; // one sample of every channel
    bool pcm = false;
    std::vector<U8> data;
    bool haveData = false;
    for (;;) {
        U32 at = stream->getPosition();
        U8 chunk[8];
        // Fewer than 8 bytes left cannot hold a chunk header, so the walk ends normally and what
        // was gathered decides the result.
        if (total - at < 8 || !stream->read(8, chunk))
            break;
        U32 size = U32(chunk[4]) | U32(chunk[5]) << 8 | U32(chunk[6]) << 16 | U32(chunk[7]) << 24;
        // Comparing size with the bytes left, instead of adding it to the position, keeps a huge
        // size from wrapping past the check.
        U32 left = total - at - 8;
        if (size > left) {
            if (haveData) {
                // What follows the samples is cut short; the samples themselves are whole.
                Con::warnf("AudioBuffer: %s ends inside a chunk after its samples", mFilename);
                break;
            }
            Con::errorf("AudioBuffer: chunk of %u bytes runs past the end of %s", size, mFilename);
            return false;
        }
        // Chunks are padded to an even length: one at 12 with size 16 leads to 36, one with size 5
        // takes 6 bytes after its header.
        U32 next = at + 8 + size + (size & 1);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            U8 f[16];
            if (size < 16 || !stream->read(16, f))
                return false;
            U16 tag = U16(f[0] | f[1] << 8);
            U16 channels = U16(f[2] | f[3] << 8);
            frequency = U32(f[4]) | U32(f[5]) << 8 | U32(f[6]) << 16 | U32(f[7]) << 24;
            U16 bits = U16(f[14] | f[15] << 8);
            pcm = tag == 1;
            if (pcm) {
                if ((bits != 8 && bits != 16) || channels < 1 || channels > 2 || frequency == 0) {
                    Con::errorf("AudioBuffer: %s has %u-bit samples in %u channels; only 8 or 16 bits, "
                                "mono or stereo, can play",
                                mFilename, bits, channels);
                    return false;
                }
                format = channels == 1 ? (bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                       : (bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
                frameBytes = channels * bits / 8;
            }
        } else if (std::memcmp(chunk, "data", 4) == 0 && pcm) {
            if (!resWholeFileFits("AudioBuffer", mFilename, size, kMaxSoundFileBytes) ||
                !resCopyFits("AudioBuffer", mFilename, size))
                return false;
            data.resize(size);
            if (size && !stream->read(size, data.data()))
                return false;
            // Only 16-bit samples have a byte order to change; 8-bit ones pass as they are.
            if (format == AL_FORMAT_MONO16 || format == AL_FORMAT_STEREO16)
                swap16(data.data(), size);
            haveData = true;
        }
        // Reached when the last chunk has an odd size and its padding byte is absent; the samples
        // already read are kept.
        if (next > total)
            break;
        stream->setPosition(next);
    }
    if (!haveData || data.empty())
        return false;
    // A 16-bit stereo frame is 4 bytes, so 3 bytes of data are refused here.
    if (data.size() < frameBytes) {
        Con::errorf("AudioBuffer: %s holds no whole sample", mFilename);
        return false;
    }
    alGetError();
    alBufferData(mALBuffer, format, data.data(), U32(data.size()), frequency);
    return alGetError() == AL_NO_ERROR;
}

// Gathers up to length bytes in pieces of at most 4096, as one ov_read may return less than asked.
// The result is the count obtained, short at the end of the stream or on an error.
int AudioBuffer::oggRead(OggVorbisFile* file, char* buffer, int length, int bigEndian, int* section) {
    int done = 0;
    while (done < length) {
        int piece = length - done < 4096 ? length - done : 4096;
        long n = file->ov_read(buffer + done, piece, bigEndian, section);
        if (n <= 0)
            break;
        done += int(n);
    }
    return done;
}

bool AudioBuffer::readOgg(Stream* stream) {
    OggVorbisFile ogg;
    if (ogg.ov_open(stream, nullptr, 0, mFilename) < 0)
        return false;
    vorbis_info* info = ogg.ov_info(-1);
    S64 samples = ogg.ov_pcm_total(-1);
    if (!info || samples <= 0 || info->rate <= 0) {
        ogg.ov_clear();
        return false;
    }
    int format = info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    // Computed in 64 bits so a long sound cannot wrap below the limit. Stereo at 44100 Hz takes
    // 176400 bytes a second and so passes 32 MB after about 190 seconds.
    U64 size = U64(samples) * (info->channels == 1 ? 2 : 4);
    if (size > kMaxDecodedBytes) {
        Con::errorf("AudioBuffer: %s decodes to %llu bytes; stream it instead", mFilename, (unsigned long long)size);
        ogg.ov_clear();
        return false;
    }
    if (!resCopyFits("AudioBuffer", mFilename, size)) {
        ogg.ov_clear();
        return false;
    }
    std::vector<U8> data(size, 0); // a decode that ends early leaves silence
    int section = 0;
    U64 filled = 0;
    while (filled < size) {
        int piece = size - filled < 4096 ? int(size - filled) : 4096;
        // The 1 asks for big-endian samples, so no swap16 is needed afterwards.
        long n = ogg.ov_read(reinterpret_cast<char*>(data.data() + filled), piece, 1, &section);
        if (n <= 0)
            break;
        filled += U64(n);
    }
    // Copied out before ov_clear, as info belongs to the open decoder.
    U32 rate = U32(info->rate);
    ogg.ov_clear();
    alGetError();
    alBufferData(mALBuffer, format, data.data(), U32(size), rate);
    return alGetError() == AL_NO_ERROR;
}

U32 alxGetWaveLen(unsigned int alBuffer) {
    if (alBuffer == 0xFFFFFFFF)
        return 0;
    // The zeros stand if a query fails, and the check below then catches the buffer before the
    // division.
    int frequency = 0, bits = 0, channels = 0, size = 0;
    alGetBufferi(alBuffer, AL_FREQUENCY, &frequency);
    alGetBufferi(alBuffer, AL_BITS, &bits);
    alGetBufferi(alBuffer, AL_CHANNELS, &channels);
    alGetBufferi(alBuffer, AL_SIZE, &size);
    alGetError();
    if (frequency == 0 || bits == 0 || channels == 0) {
        Con::errorf("alxGetWaveLen: invalid buffer");
        return 0;
    }
    // Milliseconds are bytes times 8 bits times 1000 over bits per second: 88200 bytes of mono
    // 16-bit sound at 22050 Hz give 2000. In 32 bits the product would overflow above 536870
    // bytes, hence the doubles.
    double ms = 8000.0 * double(U32(size)) / (double(U32(frequency)) * double(U32(channels)) * double(U32(bits)));
    return ms >= 4294967295.0 ? 0xFFFFFFFFu : U32(ms); // a very low rate cannot wrap the length
}
