/*
 * Streams 16-bit samples into a WAV file behind a 44-byte header that open writes with a data size
 * of zero. Each append adds its samples at the end, then goes back to rewrite the two size fields
 * and returns to the end. Write failures are remembered and reported by close.
 */
#include "sdk/ax/AXWavWriter.h"

namespace {

// Storing byte by byte gives little-endian output whatever the host's byte order.
void put16(U8* p, U32 v) {
    p[0] = U8(v);
    p[1] = U8(v >> 8);
}
void put32(U8* p, U32 v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

} // namespace

bool AXWavWriter::open(const char* path, U32 channels, U32 rate) {
    close();
    mFile = std::fopen(path, "wb");
    if (!mFile)
        return false;
    mChannels = channels;
    mDataBytes = 0;
    mFailed = false;
    U8 h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, channels);
    put32(h + 24, rate);
    // At 32000 Hz stereo this is 32000 * 2 * 2 = 128000 bytes per second.
    put32(h + 28, rate * channels * 2);
    put16(h + 32, channels * 2);
    put16(h + 34, 16);
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    // The RIFF size leaves out its own 8-byte prefix: 44 - 8 = 36.
    put32(h + 4, 36);
    if (std::fwrite(h, 1, sizeof h, mFile) != sizeof h) {
        close();
        return false;
    }
    return true;
}

void AXWavWriter::append(const S16* samples, U32 frames) {
    if (!mFile || frames == 0)
        return;
    U32 n = frames * mChannels;
    U8 buf[2 * 1024];
    for (U32 done = 0; done < n;) {
        U32 chunk = n - done < 1024 ? n - done : 1024;
        for (U32 i = 0; i < chunk; ++i)
            put16(buf + i * 2, U16(samples[done + i]));
        if (std::fwrite(buf, 2, chunk, mFile) != chunk)
            mFailed = true;
        done += chunk;
    }
    mDataBytes += n * 2;
    patchSizes();
}

void AXWavWriter::patchSizes() {
    U8 v[4];
    long end = std::ftell(mFile);
    put32(v, 36 + mDataBytes);
    std::fseek(mFile, 4, SEEK_SET);
    std::fwrite(v, 1, 4, mFile);
    put32(v, mDataBytes);
    std::fseek(mFile, 40, SEEK_SET);
    std::fwrite(v, 1, 4, mFile);
    std::fseek(mFile, end, SEEK_SET);
    if (std::fflush(mFile) != 0)
        mFailed = true;
}

bool AXWavWriter::close() {
    if (!mFile)
        return true;
    // ferror also catches failures of the header rewrites, whose fwrite results go unchecked.
    const bool ok = !mFailed && !std::ferror(mFile);
    const bool closed = std::fclose(mFile) == 0;
    mFile = nullptr;
    return ok && closed;
}
