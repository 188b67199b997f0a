// The console's audio interface: the DSP output rate (only 32 kHz is mixed on the host).
#pragma once

#include "platform/types.h"

constexpr U32 AI_SAMPLERATE_32KHZ = 0;
constexpr U32 AI_SAMPLERATE_48KHZ = 1;

void AIInit(U8* stack);
bool AIIsInit();
void AISetDSPSampleRate(U32 rate);
U32 AIGetDSPSampleRate();
