// The sound's entry points for the application: what the start-up, the frame and the shutdown call.
#pragma once

#include "platform/types.h"

// Before the console starts: the audio datablock classes, their console types and the script
// functions of the sound layer and of the MIDI player.
void audioRegisterClasses();
// At the console start-up, where the audio interface and voices are initialised (AIInit, AXInit);
// opens the --wav output when one was asked for.
void audioStartup();
// With the library start-up, once the resource manager exists: the MIDI resource types.
void audioLibraryStartup();
// Headless output: mixes the audio frames that `elapsedMs` of real time hold (32 kHz, 96 samples
// a frame); the fraction of a frame left over is carried to the next call.
void audioPumpFrames(U32 elapsedMs);
// The client step's sound update: runs alxUpdate when at least 125 ms of real time have passed
// since the previous one. True when it ran.
bool audioClientUpdate();
// In the library shutdown: stops the sound layer and MIDI, closes the output and the voices.
void audioShutdown();
