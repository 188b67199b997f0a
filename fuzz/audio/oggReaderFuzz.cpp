// Feeds arbitrary bytes to the Ogg Vorbis reader: open, decode in odd pieces, seek and decode again.
#include "audio/oggVorbisFile.h"
#include "core/memStream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemStream stream(U32(size), const_cast<uint8_t*>(data), true, false);
    OggVorbisFile ogg;
    if (ogg.ov_open(&stream, nullptr, 0) < 0)
        return 0;
    char buf[4093];
    S64 total = ogg.ov_pcm_total(-1);
    ogg.ov_time_total(-1);
    for (int i = 0; i < 64 && ogg.ov_read(buf, sizeof buf, i & 1, nullptr) != 0; ++i) {
    }
    if (total > 0) {
        ogg.ov_pcm_seek(total / 2);
        ogg.ov_read(buf, sizeof buf, 1, nullptr);
        ogg.ov_time_seek(0.01);
        ogg.ov_time_tell();
    }
    ogg.ov_clear();
    return 0;
}
