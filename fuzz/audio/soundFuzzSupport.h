// The audio library opened once for the sound-file fuzz targets, and a helper that plays a
// buffer for a few frames so the voices read whatever the reader accepted.
#pragma once

#include "audio/kioal.h"
#include "core/stringTable.h"
#include "sdk/ax/AX.h"

inline void openSoundOnce() {
    static bool open = false;
    if (open)
        return;
    open = true;
    _StringTable::create();
    AXInit();
    void* device = alcOpenDevice(nullptr);
    alcMakeContextCurrent(alcCreateContext(device, nullptr));
}

inline void playBriefly(unsigned buffer, bool looping) {
    unsigned source = 0;
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, int(buffer));
    alSourcei(source, AL_LOOPING, looping);
    alSourcePlay(source);
    AXHostRunFrames(12);
    alSourceStop(source);
    AXHostRunFrames(1);
    alDeleteSources(1, &source);
    alGetError();
}
