/*
 * Runs raw deflate data, without zlib header or trailer, between a borrowed stream and the caller:
 * one class inflates on read, the other deflates on write. For reading, attachStream() comes
 * before the size setters because it clears the sizes; at the claimed size a read also checks the
 * data's end and any expected CRC. Written data leaves in full buffers and detachStream() sends
 * the rest, so the destination must outlive the attachment.
 */
#include "core/res/zipSubStream.h"
#include "platform/loadTripwire.h"

#include "console/console.h"
#include "platform/loadScope.h"
#include "platform/loadTripwire.h"
#include "platform/platformMemory.h"

#include <algorithm>

namespace {

// What a deflater at memory level 9 and the widest window holds: its window, its hash chains and
// heads, its pending buffer (zlib's own formula), and its state.
constexpr U64 kDeflateState = (U64(1) << (MAX_WBITS + 2)) + (U64(1) << (9 + 9)) + (U64(16) << 10);

// zlib's state and window come from the fallible entry points, so the heaps count them; a request
// they refuse makes zlib answer Z_MEM_ERROR, which fails the stream as damaged data does.
// The size of the last request of zlib's that the heaps refused on this thread.
thread_local U64 tRefusedBytes = 0;

// The product is taken in 64 bits because 65536 items of 65536 bytes would wrap to 0 in 32; such a
// request is refused. The refused size is kept for refuseInLoad().
voidpf zAlloc(voidpf, uInt items, uInt size) {
    const U64 bytes = U64(items) * size;
    voidpf p = bytes && bytes <= 0xFFFFFFFFu ? dTryMalloc(dsize_t(bytes)) : Z_NULL;
    if (!p)
        tRefusedBytes = bytes;
    return p;
}

// Inside a load, zlib's memory refused is the load's refusal, as for any of its allocations.
void refuseInLoad() {
    // Outside a load scope this simply returns, so the caller must still report its own failure.
    if (Memory::inLoadScope())
        throw Memory::OutOfMemory(tRefusedBytes, "its inflater");
}

void zFree(voidpf, voidpf p) {
    dFree(p);
}

z_stream* newZStream() {
    // The allocators must be set before zlib's init call, which already allocates through them.
    // The caller owns the struct.
    z_stream* z = new z_stream{};
    z->zalloc = zAlloc;
    z->zfree = zFree;
    return z;
}

// The smallest inflate window that holds every distance `size` bytes of output can reach back.
int windowBitsFor(U32 size) {
    // 512 bytes or fewer give 9 bits, 1000 give 10 (a 1024-byte window), and anything above 16384
    // gives 15.
    int bits = 9;
    while (bits < MAX_WBITS && (U32(1) << bits) < size)
        ++bits;
    return bits;
}

} // namespace

ZipSubRStream::~ZipSubRStream() {
    detachStream();
}

bool ZipSubRStream::attachStream(Stream* source) {
    detachStream();
    if (!source)
        return false;
    mSource = source;
    mSourceStart = source->getPosition();
    U32 size = source->getStreamSize();
    mSourceLimit = std::max(size, mSourceStart);
    mUncompressedSize = 0;
    mPosition = 0;
    mAtEnd = false;
    mCrc = crc32(0, nullptr, 0);
    mZ = newZStream();
    mInputBuffer = new U8[InputBufferSize];
    fillInput();
    // Negative window bits select raw deflate. The widest window is assumed until a size is known.
    if (const int result = inflateInit2(mZ, -MAX_WBITS); result != Z_OK) {
        // Cleans up before refuseInLoad() may throw, so that no half-attached stream is left.
        detachStream();
        if (result == Z_MEM_ERROR)
            refuseInLoad();
        return false;
    }
    setStatus(Ok);
    return true;
}

void ZipSubRStream::setUncompressedSize(U32 size) {
    mUncompressedSize = size;
    // Narrows the window only while there is no output, because the reset drops zlib's history.
    // Input waiting in the buffer stays. A size of 0 means unknown.
    if (mZ && size && mZ->total_out == 0)
        inflateReset2(mZ, -windowBitsFor(size));
}

void ZipSubRStream::setCompressedSize(U32 size) {
    if (!mSource)
        return;
    U64 limit = U64(mSourceStart) + size;
    mSourceLimit = U32(std::min<U64>(limit, mSource->getStreamSize()));
    // Input already buffered beyond the bound is dropped.
    U32 consumed = mSource->getPosition() - mSourceStart;
    // attachStream() has already read ahead under a looser bound: with 512 bytes read and a size
    // of 200, the last 312 are cut from avail_in.
    if (mZ && consumed > size) {
        U32 over = consumed - size;
        mZ->avail_in = mZ->avail_in > over ? mZ->avail_in - over : 0;
    }
}

void ZipSubRStream::setExpectedCrc(U32 crc) {
    mHasCrc = true;
    mExpectedCrc = crc;
}

void ZipSubRStream::setNames(const char* archive, const char* member) {
    mArchive = archive ? archive : "";
    mMember = member ? member : "";
}

void ZipSubRStream::report(const char* what) {
    if (!mMember.empty())
        Con::errorf("Zip: %s in %s %s", mMember.c_str(), mArchive.c_str(), what);
}

// Offers zlib one spare byte: if it gets filled, the member is larger than claimed; if the stream
// ends with it untouched, the size was right. It loops because the end marker may lie in input not
// yet read.
ZipSubRStream::Tail ZipSubRStream::tailAfterClaimedSize() {
    U8 extra = 0;
    for (;;) {
        mZ->next_out = &extra;
        mZ->avail_out = 1;
        if (mZ->avail_in == 0)
            fillInput();
        const U32 inBefore = mZ->avail_in;
        const int result = inflate(mZ, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END && mZ->avail_out == 1) {
            mAtEnd = true;
            return Tail::Ends;
        }
        if (mZ->avail_out == 0)
            return Tail::MoreData;
        // When neither input nor output moved, another round would change nothing, as with
        // truncated data.
        if ((result != Z_OK && result != Z_BUF_ERROR) || mZ->avail_in == inBefore)
            return Tail::Damaged;
    }
}

void ZipSubRStream::detachStream() {
    if (mZ) {
        inflateEnd(mZ);
        delete mZ;
        mZ = nullptr;
    }
    delete[] mInputBuffer;
    mInputBuffer = nullptr;
    mSource = nullptr;
    mSourceStart = 0;
    mSourceLimit = 0;
    mUncompressedSize = 0;
    mPosition = 0;
    mAtEnd = false;
    setStatus(Closed);
}

// Replaces the buffer's contents, so it is called only when avail_in is 0. It reads at the
// source's current position, which nothing else may move between reads.
bool ZipSubRStream::fillInput() {
    mZ->next_in = mInputBuffer;
    mZ->avail_in = 0;
    U32 at = mSource->getPosition();
    if (at >= mSourceLimit)
        return false;
    U32 count = std::min<U32>(InputBufferSize, mSourceLimit - at);
    if (!mSource->read(count, mInputBuffer))
        return false;
    mZ->avail_in = count;
    return true;
}

bool ZipSubRStream::_read(U32 size, void* buffer) {
    Memory::noteOutsideRead("archive member", size);
    if (size == 0)
        return true;
    if (getStatus() != Ok && getStatus() != EOS)
        return false;
    if (getStatus() == EOS || mAtEnd) {
        setStatus(EOS);
        return false;
    }
    // With 100 bytes claimed, 90 read and 20 asked for, 10 are delivered, yet the read answers
    // false with EOS because the request was not met in full.
    U32 want = size;
    bool past = false;
    if (mUncompressedSize) {
        if (mPosition >= mUncompressedSize) {
            setStatus(EOS);
            return false;
        }
        if (want > mUncompressedSize - mPosition) {
            want = mUncompressedSize - mPosition;
            past = true;
        }
    }
    mZ->next_out = static_cast<Bytef*>(buffer);
    mZ->avail_out = want;
    bool failed = false;
    bool memory = false;
    while (mZ->avail_out > 0) {
        if (mZ->avail_in == 0 && !fillInput()) {
            // No input left: drain what zlib holds; no progress then means truncated data.
            U32 before = mZ->avail_out;
            int result = inflate(mZ, Z_SYNC_FLUSH);
            if (result == Z_STREAM_END) {
                mAtEnd = true;
                break;
            }
            if (mZ->avail_out == before || (result != Z_OK && result != Z_BUF_ERROR)) {
                failed = true;
                memory = result == Z_MEM_ERROR;
                break;
            }
            continue;
        }
        int result = inflate(mZ, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) {
            mAtEnd = true;
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            failed = true;
            memory = result == Z_MEM_ERROR;
            break;
        }
    }
    // Counted even after a failure, so that mPosition and mCrc match the bytes placed in the
    // buffer.
    U32 delivered = want - mZ->avail_out;
    mCrc = crc32(mCrc, static_cast<const Bytef*>(buffer), delivered);
    mPosition += delivered;
    if (failed) {
        if (memory) {
            refuseInLoad();
            report("is refused: not enough memory for its inflater");
        }
        setStatus(IOError);
        return false;
    }
    if (mUncompressedSize && mPosition < mUncompressedSize && mAtEnd) {
        // The deflate data ended before the size the directory promised.
        setStatus(IOError);
        return false;
    }
    if (mUncompressedSize && mPosition == mUncompressedSize && !mAtEnd) {
        // The claimed size is reached: the deflate data must end there too.
        const Tail tail = tailAfterClaimedSize();
        if (tail != Tail::Ends) {
            char what[96];
            dSprintf(what, sizeof what,
                     tail == Tail::MoreData ? "inflates to more than the %u bytes it claims"
                                            : "is damaged after its %u claimed bytes",
                     mUncompressedSize);
            report(what);
            setStatus(IOError);
            return false;
        }
    }
    // The running CRC can be judged only once the last claimed byte is out. It covers the data
    // from its start, since seeking either reads through _read() or restarts it.
    if (mHasCrc && mUncompressedSize && mPosition == mUncompressedSize && mCrc != mExpectedCrc) {
        report("does not match its CRC");
        setStatus(IOError);
        return false;
    }
    if (past || (!mUncompressedSize && delivered < size)) {
        setStatus(EOS);
        return false;
    }
    setStatus(Ok);
    return true;
}

bool ZipSubRStream::rewind() {
    // detachStream() clears these, so they are saved first. Attaching again restarts zlib and the
    // running CRC; the expected CRC and the names survive.
    Stream* source = mSource;
    U32 size = mUncompressedSize;
    U32 start = mSourceStart;
    U32 limit = mSourceLimit;
    detachStream();
    if (!source || !source->setPosition(start) || !attachStream(source))
        return false;
    mUncompressedSize = size;
    setCompressedSize(limit - start);
    return true;
}

bool ZipSubRStream::setPosition(U32 pos) {
    if (!mSource)
        return false;
    if (pos == 0)
        return rewind();
    if (mUncompressedSize && pos > mUncompressedSize)
        return false;
    // Deflate data cannot be entered midway: going from 5000 back to 3000 rewinds, then inflates
    // and discards 2048 and 952 bytes.
    if (pos < mPosition && !rewind())
        return false;
    U8 scratch[2048];
    while (mPosition < pos) {
        U32 step = std::min<U32>(sizeof(scratch), pos - mPosition);
        if (!_read(step, scratch))
            return false;
    }
    return true;
}

ZipSubWStream::~ZipSubWStream() {
    detachStream();
}

bool ZipSubWStream::attachStream(Stream* destination) {
    detachStream();
    if (!destination)
        return false;
    mDestination = destination;
    // The buffer and the deflater's window and tables are sized by the stream's settings alone.
    Memory::EngineOwned owned("a deflate stream's buffer, window and tables are fixed by its settings",
                              OutputBufferSize + kDeflateState);
    mOutputBuffer = new U8[OutputBufferSize];
    mZ = newZStream();
    // kDeflateState is figured from this memory level and window size; change them together.
    if (deflateInit2(mZ, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        // Deleted here so that detachStream() does not run its finishing loop on a deflater that
        // never started.
        delete mZ;
        mZ = nullptr;
        detachStream();
        return false;
    }
    mZ->next_out = mOutputBuffer;
    mZ->avail_out = OutputBufferSize;
    setStatus(Ok);
    return true;
}

// Gives zlib an empty buffer even when the write failed, so that the loop in detachStream() has
// room to reach its end; the lost bytes show only in the result.
bool ZipSubWStream::flushOutput(U32 bytes) {
    bool ok = bytes == 0 || mDestination->write(bytes, mOutputBuffer);
    mZ->next_out = mOutputBuffer;
    mZ->avail_out = OutputBufferSize;
    return ok;
}

bool ZipSubWStream::_write(U32 size, const void* buffer) {
    if (size == 0)
        return true;
    if (getStatus() == Closed || !mZ)
        return false;
    mZ->next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    mZ->avail_in = size;
    while (mZ->avail_in > 0) {
        if (mZ->avail_out == 0 && !flushOutput(OutputBufferSize)) {
            setStatus(IOError);
            return false;
        }
        if (deflate(mZ, Z_NO_FLUSH) == Z_STREAM_ERROR) {
            setStatus(IOError);
            return false;
        }
    }
    setStatus(Ok);
    return true;
}

void ZipSubWStream::detachStream() {
    if (mZ) {
        mZ->next_in = nullptr;
        mZ->avail_in = 0;
        bool ok = true;
        // Z_FINISH is repeated until the stream ends, since pending data may fill the buffer
        // several times. A failed write is remembered but does not stop the loop.
        for (;;) {
            if (mZ->avail_out == 0)
                ok = flushOutput(OutputBufferSize) && ok;
            int result = deflate(mZ, Z_FINISH);
            if (result == Z_STREAM_END || result == Z_STREAM_ERROR)
                break;
        }
        ok = flushOutput(OutputBufferSize - mZ->avail_out) && ok;
        deflateEnd(mZ);
        delete mZ;
        mZ = nullptr;
        if (!ok)
            setStatus(IOError);
    }
    delete[] mOutputBuffer;
    mOutputBuffer = nullptr;
    mDestination = nullptr;
    // Keeps IOError visible after detaching, since the last write may fail only here.
    if (getStatus() != IOError)
        setStatus(Closed);
}
