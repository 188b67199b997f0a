// Shared set-up of the audio tests: the voice library and the emulation's device and context,
// sample helpers in the console's byte order, and rendering of the mix for measurement.
#pragma once

#include "audio/kioal.h"
#include "sdk/ax/AX.h"
#include "../sdk_ax/signalMeasure.h"

#include <vector>

// Big-endian 16-bit samples, interleaved when `right` is given.
std::vector<U8> consoleSamples(const std::vector<S16>& left, const std::vector<S16>* right = nullptr);

// Renders `frames` audio frames and returns the captured stereo mix.
std::vector<S16> renderFrames(U32 frames);
double channelRms(const std::vector<S16>& stereo, U32 channel, size_t fromFrame = 0);
double channelFrequency(const std::vector<S16>& stereo, U32 channel, size_t fromFrame = 0);

// Starts the script system with the audio classes and functions, once per process; every console
// line goes to `sink` (null: nowhere).
void audioScriptStartUp(void (*sink)(const char* line) = nullptr);

struct AudioDevice {
    void* device = nullptr;
    void* context = nullptr;
    void open();
    void close();
};
