/*
 * Drives the sound library for the application: class registration, start-up, the per-frame calls
 * and the shutdown. The counters here carry elapsed time from one call to the next, and
 * audioShutdown resets the owed samples and the first-update flag so that a later start begins
 * afresh.
 */
#include "audio/audioHost.h"

#include "audio/audio.h"
#include "audio/audioDataBlock.h"
#include "audio/midiPlayer.h"
#include "platform/platformTime.h"
#include "sdk/ai/AI.h"
#include "sdk/ax/AX.h"
#include "sdk/os/hostConfig.h"
#include "sdk/os/os.h"

void audioLinkScriptFunctions();

namespace {
U64 gPumpedSamplesTimes1000 = 0; // output samples owed, in thousandths
U32 gLastUpdate = 0;
bool gUpdatedOnce = false;
} // namespace

void audioRegisterClasses() {
    audioRegisterDataBlocks();
    audioLinkScriptFunctions();
    midiLinkScriptFunctions();
}

void audioStartup() {
    AIInit(nullptr);
    AXInit();
    const std::string& wav = hostConfig().wav;
    if (!wav.empty() && !AXHostOpenWav(wav.c_str()))
        hostOutputFailed("cannot write the sound to " + wav);
}

void audioLibraryStartup() {
    midiSystemInit();
}

void audioPumpFrames(U32 elapsedMs) {
    gPumpedSamplesTimes1000 += U64(elapsedMs) * AX_OUTPUT_RATE;
    // At 32000 Hz, 10 ms adds 320000; a frame of 96 samples costs 96000, so 3 frames run and 32000
    // stays owed.
    U64 frames = gPumpedSamplesTimes1000 / (1000ull * AX_FRAME_SAMPLES);
    gPumpedSamplesTimes1000 -= frames * 1000ull * AX_FRAME_SAMPLES;
    AXHostRunFrames(U32(frames));
}

bool audioClientUpdate() {
    U32 now = Platform::getRealMilliseconds();
    // Unsigned subtraction keeps the interval right when the millisecond clock wraps.
    if (gUpdatedOnce && U32(now - gLastUpdate) < 125)
        return false;
    gUpdatedOnce = true;
    gLastUpdate = now;
    alxUpdate();
    return true;
}

void audioShutdown() {
    MidiInstance::destroyAll();
    Audio::OpenALShutdown();
    if (!AXHostCloseWav())
        hostOutputFailed("cannot write the sound to " + hostConfig().wav);
    AXQuit();
    gPumpedSamplesTimes1000 = 0;
    gUpdatedOnce = false;
}
