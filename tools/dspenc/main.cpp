// dspenc IN.wav OUT.dsp: encodes a 16-bit PCM WAV (mono or stereo) as a console ADPCM .dsp file.
#include "dspEncoder.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters.
U32 le32(const U8* p) {
    return U32(p[0]) | U32(p[1]) << 8 | U32(p[2]) << 16 | U32(p[3]) << 24;
}
U16 le16(const U8* p) {
    return U16(p[0] | p[1] << 8);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dspenc IN.wav OUT.dsp\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<U8> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) || std::memcmp(wav.data() + 8, "WAVE", 4)) {
        std::fprintf(stderr, "dspenc: %s is not a WAV file\n", argv[1]);
        return 1;
    }
    U32 channels = 0, rate = 0, bits = 0;
    const U8* data = nullptr;
    U32 dataSize = 0;
    for (size_t at = 12; at + 8 <= wav.size();) {
        U32 size = le32(&wav[at + 4]);
        // The loop condition guarantees at + 8 fits, so this subtraction cannot wrap. A chunk
        // running past the end of the file stops the walk.
        if (size > wav.size() - at - 8)
            break;
        // The fields read below end at byte 24 of the chunk, which 8 header bytes plus a size of
        // 16 just cover.
        if (!std::memcmp(&wav[at], "fmt ", 4) && size >= 16) {
            if (le16(&wav[at + 8]) != 1)
                break;
            channels = le16(&wav[at + 10]);
            rate = le32(&wav[at + 12]);
            bits = le16(&wav[at + 22]);
        } else if (!std::memcmp(&wav[at], "data", 4)) {
            data = &wav[at + 8];
            dataSize = size;
        }
        // Chunks are padded to even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    if (!data || bits != 16 || channels < 1 || channels > 2 || rate == 0) {
        std::fprintf(stderr, "dspenc: %s must be 16-bit PCM, mono or stereo\n", argv[1]);
        return 1;
    }
    std::vector<std::vector<S16>> planes(channels);
    // Splits interleaved samples by channel. An incomplete last group is dropped: 10 bytes of
    // stereo give two samples per channel and leave 2 bytes unused.
    for (U32 i = 0; i + 2 * channels <= dataSize; i += 2 * channels)
        for (U32 c = 0; c < channels; ++c)
            planes[c].push_back(S16(le16(data + i + 2 * c)));
    std::vector<U8> dsp = dspEncodeFile(planes, rate);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(dsp.data()), std::streamsize(dsp.size()));
    return out ? 0 : 1;
}
