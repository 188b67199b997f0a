// AudioStreamSource: a sound fed to its voice a piece at a time through a queue of library
// buffers. The sound layer fills the record, puts the stream on a voice (initStream), feeds it on
// every audio update (updateBuffers) and takes the voice away again (freeStream).
#pragma once

#include "audio/audioDescription.h"

#include <string>

class AudioStreamSource : public AudioSoundRecord {
  public:
    explicit AudioStreamSource(const char* filename);
    virtual ~AudioStreamSource() = default;
    virtual bool initStream() = 0;
    virtual bool updateBuffers() = 0;
    virtual void freeStream() = 0;
    virtual F32 getElapsedTime() = 0;
    virtual F32 getTotalTime() = 0;
    virtual bool seekToTime(F32 seconds) = 0;
    virtual void pause() = 0;
    virtual void unpause() = 0;

    // Resets the fields the sound layer sets.
    void clearRecord();

    U32 mSource = 0;
    bool mFinished = false;
    bool mReady = false;
    const char* mFilename; // points into mName: the stream keeps its own copy of the name

  private:
    std::string mName;
};

// Picks the stream class by name: "oggMixedStream", then names ending in .wav or .ogg.
namespace AudioStreamSourceFactory {
AudioStreamSource* getNewInstance(const char* name);
}
AudioStreamSource* createStreamingSource(const char* name);
