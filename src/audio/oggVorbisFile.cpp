#include "audio/oggVorbisFile.h"

#include "console/console.h"
#include "core/stream.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"

#include <cstring>

namespace {

// The decoding library fixes the size of its own reads (and of its steps back when it searches
// for pages), so the reader serves each request as asked rather than in pieces of 8,500 bytes
// (decided); what is decoded is the same, only the pieces differ.
// The library calls these from its own frames: nothing may unwind through them, so a stream that
// fails inside a load scope reads as the end of the file, and a refused allocation is kept for
// the caller to throw again.
size_t streamRead(void* ptr, size_t size, size_t nmemb, void* datasource) noexcept {
    auto* source = static_cast<OggVorbisFile::Source*>(datasource);
    try {
        auto* s = source->stream;
        U32 pos = s->getPosition();
        U32 total = s->getStreamSize();
        if (size == 0 || pos >= total)
            return 0;
        size_t want = size * nmemb;
        U32 n = U32(want < total - pos ? want : total - pos);
        if (!s->read(n, ptr))
            return 0;
        return n / size;
    } catch (const Memory::OutOfMemory& e) {
        source->outOfMemory = true;
        source->bytes = e.bytes();
        return 0;
    } catch (...) {
        return 0;
    }
}

int streamSeek(void* datasource, ogg_int64_t offset, int whence) noexcept {
    auto* source = static_cast<OggVorbisFile::Source*>(datasource);
    try {
        auto* s = source->stream;
        S64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? S64(s->getPosition()) : S64(s->getStreamSize());
        S64 to = base + offset;
        if (to < 0 || to > S64(s->getStreamSize()))
            return -1;
        return s->setPosition(U32(to)) ? 0 : -1;
    } catch (const Memory::OutOfMemory& e) {
        source->outOfMemory = true;
        source->bytes = e.bytes();
        return -1;
    } catch (...) {
        return -1;
    }
}

long streamTell(void* datasource) noexcept {
    try {
        return long(static_cast<OggVorbisFile::Source*>(datasource)->stream->getPosition());
    } catch (...) {
        return -1;
    }
}

// What the library keeps of one packet, from the host's memory: the packet as it assembles it
// from pages, its own copy, and (for the comment header) the comments it unpacks.
constexpr U64 kLibraryCopiesOfAPacket = 3;

// The position of the next "OggS" at or after `from`, or `total` when there is none.
U32 nextCapture(Stream* stream, U32 from, U32 total) {
    U8 chunk[4096 + 3];
    while (total - from >= 4) {
        const U32 n = total - from < sizeof chunk ? total - from : U32(sizeof chunk);
        if (!stream->setPosition(from) || !stream->read(n, chunk))
            return total;
        for (U32 i = 0; i + 4 <= n; ++i)
            if (std::memcmp(chunk + i, "OggS", 4) == 0)
                return from + i;
        from += n - 3;
    }
    return total;
}

} // namespace

U64 oggLargestPacket(Stream* stream) {
    const U32 start = stream->getPosition();
    const U32 total = stream->getStreamSize();
    // Packets still open at the end of a page, by logical stream.
    struct Open {
        U32 serial;
        U64 bytes;
    };
    Open open[16] = {};
    U32 openCount = 0;
    U64 largest = 0;
    U32 at = start;
    while (total - at >= 27) {
        U8 head[27 + 255];
        if (!stream->setPosition(at) || !stream->read(27, head))
            break;
        if (std::memcmp(head, "OggS", 4) != 0) {
            // The library looks for the next page past bytes it cannot read; so does the count.
            at = nextCapture(stream, at + 1, total);
            continue;
        }
        const U32 segments = head[26];
        if (total - at - 27 < segments || !stream->read(segments, head + 27))
            break;
        const U32 serial = U32(head[14]) | U32(head[15]) << 8 | U32(head[16]) << 16 | U32(head[17]) << 24;
        U32 slot = 0;
        while (slot < openCount && open[slot].serial != serial)
            ++slot;
        if (slot == openCount) {
            if (openCount == 16) // more streams at once than any sound has: start the oldest afresh
                slot = 0;
            else
                ++openCount;
            open[slot] = {serial, 0};
        }
        U64 body = 0;
        U64& running = open[slot].bytes;
        if (!(head[5] & 1))
            running = 0; // a page that continues nothing starts a packet
        for (U32 i = 0; i < segments; ++i) {
            const U8 lace = head[27 + i];
            running += lace;
            body += lace;
            if (running > largest)
                largest = running;
            if (lace < 255)
                running = 0;
        }
        at += 27 + segments;
        if (total - at < body)
            break;
        at += U32(body);
    }
    stream->setPosition(start);
    return largest;
}

OggVorbisFile::OggVorbisFile() : mState(new OggVorbis_File) {
    std::memset(mState, 0, sizeof *mState);
}

OggVorbisFile::~OggVorbisFile() {
    ov_clear();
    delete mState;
}

int OggVorbisFile::ov_open(Stream* stream, char* initial, long initialBytes, const char* name) {
    ov_clear();
    if (!stream)
        return OV_EFAULT;
    // The library takes its memory from the host: a packet is bounded before it is handed over.
    const U64 packet = oggLargestPacket(stream);
    if (packet > 0 && !Memory::fits(packet * kLibraryCopiesOfAPacket)) {
        Con::errorf("%s: not enough memory for an Ogg packet of %llu bytes", name && *name ? name : "Ogg stream",
                    static_cast<unsigned long long>(packet));
        return OV_EFAULT;
    }
    mSource = Source{stream};
    ov_callbacks cb{streamRead, streamSeek, nullptr, streamTell};
    int r = ::ov_open_callbacks(&mSource, mState, initial, initialBytes, cb);
    if (r < 0) {
        std::memset(mState, 0, sizeof *mState);
        throwIfRefused();
        return r;
    }
    // Open from here on: a refusal thrown below leaves the library's state to ov_clear.
    mOpen = true;
    throwIfRefused();
    // The library can leave a chained file positioned at its second link; start at the first.
    if (::ov_seekable(mState) && ::ov_streams(mState) > 1) {
        const int seek = ::ov_pcm_seek(mState, 0);
        throwIfRefused();
        if (seek != 0) {
            ov_clear();
            return OV_EBADLINK;
        }
    }
    mMaxChannels = 0;
    for (long i = 0, n = ::ov_streams(mState); i < (n > 0 ? n : 1); ++i)
        if (vorbis_info* info = ::ov_info(mState, int(i)); info && info->channels > mMaxChannels)
            mMaxChannels = info->channels;
    if (mMaxChannels <= 0) {
        ov_clear();
        return OV_EBADHEADER;
    }
    return 0;
}

int OggVorbisFile::ov_clear() {
    if (mOpen)
        ::ov_clear(mState);
    std::memset(mState, 0, sizeof *mState);
    mOpen = false;
    mSource = Source{};
    return 0;
}

void OggVorbisFile::throwIfRefused() {
    if (!mSource.outOfMemory)
        return;
    mSource.outOfMemory = false;
    throw Memory::OutOfMemory(mSource.bytes);
}

long OggVorbisFile::ov_seekable() {
    return mOpen ? ::ov_seekable(mState) : 0;
}

S64 OggVorbisFile::ov_pcm_total(int link) {
    return mOpen ? ::ov_pcm_total(mState, link) : OV_EINVAL;
}

double OggVorbisFile::ov_time_total(int link) {
    return mOpen ? ::ov_time_total(mState, link) : OV_EINVAL;
}

int OggVorbisFile::ov_raw_seek(long position) {
    if (!mOpen)
        return OV_EINVAL;
    const int r = ::ov_raw_seek(mState, position);
    throwIfRefused();
    return r;
}

int OggVorbisFile::ov_pcm_seek_page(S64 sample) {
    if (!mOpen)
        return OV_EINVAL;
    const int r = ::ov_pcm_seek_page(mState, sample);
    throwIfRefused();
    return r;
}

int OggVorbisFile::ov_pcm_seek(S64 sample) {
    if (!mOpen)
        return OV_EINVAL;
    const int r = ::ov_pcm_seek(mState, sample);
    throwIfRefused();
    return r;
}

int OggVorbisFile::ov_time_seek(double seconds) {
    if (!mOpen)
        return OV_EINVAL;
    const int r = ::ov_time_seek(mState, seconds);
    throwIfRefused();
    return r;
}

S64 OggVorbisFile::ov_pcm_tell() {
    return mOpen ? ::ov_pcm_tell(mState) : OV_EINVAL;
}

double OggVorbisFile::ov_time_tell() {
    return mOpen ? ::ov_time_tell(mState) : OV_EINVAL;
}

vorbis_info* OggVorbisFile::ov_info(int link) {
    return mOpen ? ::ov_info(mState, link) : nullptr;
}

long OggVorbisFile::ov_read(char* buffer, int length, int bigEndian, int* bitstream) {
    if (!mOpen)
        return OV_EINVAL;
    if (length < 0)
        return OV_EINVAL;
    // A read can cross into a link with more channels: size it for the widest link.
    int frames = length / (mMaxChannels * 2);
    if (frames == 0)
        return 0;
    float** pcm = nullptr;
    int link = 0;
    long got = ::ov_read_float(mState, &pcm, frames, &link);
    throwIfRefused();
    if (got <= 0)
        return got == OV_EOF ? 0 : got;
    vorbis_info* info = ::ov_info(mState, -1);
    int channels = info ? info->channels : 0;
    if (channels <= 0 || channels > mMaxChannels)
        return OV_EFAULT;
    U8* out = reinterpret_cast<U8*>(buffer);
    for (long i = 0; i < got; ++i) {
        for (int c = 0; c < channels; ++c) {
            F32 v = pcm[c][i] * 32767.0f;
            S32 s = v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : S32(v);
            U16 u = U16(S16(s));
            if (bigEndian) {
                *out++ = U8(u >> 8);
                *out++ = U8(u);
            } else {
                *out++ = U8(u);
                *out++ = U8(u >> 8);
            }
        }
    }
    if (bitstream)
        *bitstream = link;
    return got * channels * 2;
}
