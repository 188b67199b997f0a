/*
 * Picks and creates the stream object for a sound name and resets a stream's record; the caller
 * owns the object it gets back.
 */
#include "audio/audioStreamSource.h"

#include "audio/oggMixedStreamSource.h"
#include "audio/vorbisStreamSource.h"
#include "audio/wavStreamSource.h"
#include "platform/platformString.h"

#include <cstring>

AudioStreamSource::AudioStreamSource(const char* filename) : mName(filename ? filename : "") {
    mFilename = mName.c_str();
}

void AudioStreamSource::clearRecord() {
    resetRecord();
    mSource = 0;
    mFinished = false;
    mReady = false;
}

AudioStreamSource* AudioStreamSourceFactory::getNewInstance(const char* name) {
    if (!name)
        return nullptr;
    if (dStricmp(name, "oggMixedStream") == 0)
        return new OggMixedStreamSource(name);
    size_t len = std::strlen(name);
    // Keeps name + len - 4 inside the string: "wav" stops here, while "a.ogg" has length 5 and is
    // compared from index 1.
    if (len <= 3)
        return nullptr;
    if (dStricmp(name + len - 4, ".wav") == 0)
        return new WavStreamSource(name);
    if (dStricmp(name + len - 4, ".ogg") == 0)
        return new VorbisStreamSource(name);
    return nullptr;
}

AudioStreamSource* createStreamingSource(const char* name) {
    return AudioStreamSourceFactory::getNewInstance(name);
}
