/*
 * Brings up what the audio tests share and turns their samples and rendered sound into plain
 * vectors. Script start-up happens once per process, while the console sink can change on every
 * call through gSink. A fixture opens and closes AudioDevice around each test; open switches on
 * the capture that renderFrames reads, so it has to come before any rendering. The two measuring
 * functions pick one channel out of that stereo mix.
 */
#include "audioTestSupport.h"

#include "audio/audioHost.h"
#include "console/console.h"
#include "core/stringTable.h"
#include "sim/consoleObject.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

namespace {
void (*gSink)(const char*) = nullptr;
void forward(ConsoleLogEntry::Level, const char* text) {
    if (gSink)
        gSink(text);
}
} // namespace

void audioScriptStartUp(void (*sink)(const char* line)) {
    // Set ahead of the guard so that later calls still replace the sink, or silence it with null.
    gSink = sink;
    static bool started = false;
    if (started)
        return;
    started = true;
    if (!StringTable)
        _StringTable::create();
    MathTypes::registerTypes();
    Sim::installObjectModel();
    audioRegisterClasses();
    Con::addConsumer(forward);
    Con::init();
    Sim::initializeClassRegistry();
}

// The high byte goes first: 0x1234 is written as 12 34. right must be at least as long as left.
std::vector<U8> consoleSamples(const std::vector<S16>& left, const std::vector<S16>* right) {
    std::vector<U8> out;
    for (size_t i = 0; i < left.size(); ++i) {
        for (S16 v : {left[i], right ? (*right)[i] : S16(0)}) {
            out.push_back(U8(U16(v) >> 8));
            out.push_back(U8(v));
            if (!right)
                break;
        }
    }
    return out;
}

std::vector<S16> renderFrames(U32 frames) {
    AXHostRunFrames(frames);
    U32 n = 0;
    const S16* p = AXHostCapturedMain(&n);
    return std::vector<S16>(p, p + n * 2);
}

double channelRms(const std::vector<S16>& stereo, U32 channel, size_t fromFrame) {
    return rmsOf(channelOf(stereo.data(), U32(stereo.size() / 2), 2, channel), fromFrame);
}

double channelFrequency(const std::vector<S16>& stereo, U32 channel, size_t fromFrame) {
    return frequencyOf(channelOf(stereo.data(), U32(stereo.size() / 2), 2, channel), AX_OUTPUT_RATE, fromFrame);
}

void AudioDevice::open() {
    AXInit();
    AXHostCaptureMain(true);
    device = alcOpenDevice(nullptr);
    context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);
    alGetError();
}

void AudioDevice::close() {
    alcCloseDevice(device);
    device = context = nullptr;
    AXHostCaptureMain(false);
    AXQuit();
}
