// A scratch disc with the audio layer up: the script system with the audio classes, the three
// sound file forms registered with the resource manager, and the emulation's device open.
#pragma once

#include "audio/audioBuffer.h"
#include "audioTestSupport.h"
#include "../core_res/discFixture.h"

class AudioDiscFixture : public DiscFixture {
  protected:
    AudioDevice dev;
    void SetUp() override {
        DiscFixture::SetUp();
        audioScriptStartUp();
        ResourceManager->registerExtension(".wav", AudioBuffer::construct);
        ResourceManager->registerExtension(".ogg", AudioBuffer::construct);
        ResourceManager->registerExtension(".dsp", AudioBuffer::construct);
        dev.open();
    }
    void TearDown() override {
        dev.close();
        DiscFixture::TearDown();
    }
};
