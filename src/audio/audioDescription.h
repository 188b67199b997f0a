// How a sound plays: the plain record that audio descriptions hold and the sound layer copies
// into its voices, looping records and streams.
#pragma once

#include "math/mPoint.h"
#include "platform/types.h"

namespace Audio {

struct Description {
    F32 volume = 1.0f;
    bool isLooping = false;
    bool isStreaming = false;
    bool is3D = false;
    F32 referenceDistance = 1.0f;
    F32 maxDistance = 100.0f;
    S32 coneInsideAngle = 360;
    S32 coneOutsideAngle = 360;
    F32 coneOutsideVolume = 1.0f;
    Point3F coneVector = Point3F(0, 0, 1);
    F32 environmentLevel = 0.0f;
    S32 loopCount = -1;
    S32 minLoopGap = 0;
    S32 maxLoopGap = 0;
    S32 type = 0;
    bool kiomote = false;
};

} // namespace Audio

class AudioSampleEnvironment;

// What the sound layer keeps of a sound that can lose its voice: looping records and streams.
struct AudioSoundRecord {
    U32 mHandle = 0;
    Audio::Description mDescription;
    AudioSampleEnvironment* mEnvironment = nullptr;
    Point3F mPosition = Point3F(0, 0, 0);
    Point3F mDirection = Point3F(0, 1, 0);
    F32 mPitch = 1.0f; // set and read, never sent to a voice
    F32 mScore = 0.0f;
    U32 mCullTime = 0; // real milliseconds when the sound lost its voice
    void resetRecord() { *this = AudioSoundRecord(); }
};
