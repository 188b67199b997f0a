// Feeds arbitrary bytes to one sound reader (chosen by SOUND_READER at build time: wav, dsp or
// ogg), then plays what it accepted for a few audio frames.
#include "audio/audioBuffer.h"
#include "core/memStream.h"
#include "soundFuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    openSoundOnce();
    MemStream stream(U32(size), const_cast<uint8_t*>(data), true, false);
    AudioBuffer buffer(StringTable->insert("fuzz/input"));
    alGenBuffers(1, &buffer.mALBuffer);
#if defined(SOUND_READER_WAV)
    bool ok = buffer.readWAV(&stream);
#elif defined(SOUND_READER_DSP)
    bool ok = buffer.readDsp(&stream);
#else
    bool ok = buffer.readOgg(&stream);
#endif
    if (ok) {
        playBriefly(buffer.mALBuffer, false);
        playBriefly(buffer.mALBuffer, true);
        alxGetWaveLen(buffer.mALBuffer);
    }
    return 0;
}
