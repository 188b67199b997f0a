/*
 * Stores an initialised flag and the chosen DSP rate code; nothing is resampled here.
 */
#include "sdk/ai/AI.h"

namespace {
bool gInit = false;
U32 gRate = AI_SAMPLERATE_32KHZ;
} // namespace

void AIInit(U8*) {
    gInit = true;
}
bool AIIsInit() {
    return gInit;
}
void AISetDSPSampleRate(U32 rate) {
    gRate = rate;
}
U32 AIGetDSPSampleRate() {
    return gRate;
}
