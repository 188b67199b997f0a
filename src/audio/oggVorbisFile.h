// Reads an Ogg Vorbis file from an engine Stream: opens it, decodes interleaved signed 16-bit
// samples (x 32767, truncated toward zero, clamped), seeks by byte, page, sample or time, and
// reports lengths and positions per link of a chained file. Page, packet and Vorbis decoding
// are libvorbisfile's, fed through the stream. Results and codes are the library's:
// -1 false, -2 end of file, -3 hole, -128 read error, -129 fault, -131 invalid call,
// -132 not Vorbis, -133 bad header, -137 bad link, -138 not seekable.
#pragma once

#include "platform/types.h"

#include <vorbis/vorbisfile.h>

class Stream;

// The largest packet the Ogg pages from the stream's position on announce (their lacing values
// summed across pages), read from the page headers alone; the position is left where it was.
U64 oggLargestPacket(Stream* stream);

class OggVorbisFile {
public:
    OggVorbisFile();
    ~OggVorbisFile();
    OggVorbisFile(const OggVorbisFile&) = delete;
    OggVorbisFile& operator=(const OggVorbisFile&) = delete;

    // Refuses (OV_EFAULT, with an error naming `name`) a stream with a packet larger than the
    // console heaps could hold three times: what the library would take for it from the host.
    int ov_open(Stream* stream, char* initial, long initialBytes, const char* name = nullptr);
    int ov_clear();
    long ov_seekable();
    S64 ov_pcm_total(int link);
    double ov_time_total(int link);
    int ov_raw_seek(long position);
    int ov_pcm_seek_page(S64 sample);
    int ov_pcm_seek(S64 sample);
    int ov_time_seek(double seconds);
    S64 ov_pcm_tell();
    double ov_time_tell();
    vorbis_info* ov_info(int link);
    long ov_read(char* buffer, int length, int bigEndian, int* bitstream);

    // What the library reads through. Its callbacks may not throw (the library's frames lie
    // between): a stream whose own allocation fails inside a load scope is kept here, the read
    // ends, and the refusal is thrown again once the library has returned.
    struct Source {
        Stream* stream = nullptr;
        bool outOfMemory = false;
        U64 bytes = 0;
    };

private:
    void throwIfRefused();

    Source mSource;
    OggVorbis_File* mState;
    bool mOpen = false;
    int mMaxChannels = 0;
};
