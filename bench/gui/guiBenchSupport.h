// What the GUI benches share: one start of the script system, the GUI classes, the fonts' disc
// and the GL emulation over the software graphics processor; the clock the GUI reads.
#pragma once

#include "platform/types.h"

void guiBenchStart();
U32& guiBenchNow();

// In guiBenchStart.cpp: the systems alone (registerMore adds classes before the registry is
// built), and a canvas frame split into the work before the processor and the processor's.
void guiBenchStartSystems(const char* discRoot, void (*registerMore)());
void guiBenchUsePlatform();
void guiBenchSplitFrames(int frames, void (*beforeFrame)(), double* outsideMs, double* processorMs);
// In guiBenchGL.cpp, apart from the engine's platform headers.
void guiBenchStartGL();
void guiBenchFinish();
unsigned guiBenchBeginRecording();
void guiBenchEndRecording();
void guiBenchReplay(unsigned list);
