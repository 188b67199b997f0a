// Host-side view of the graphics processor for tests, tools, the video output and the GL
// emulation: frame-buffer read-back, counters of rejected commands, whether the queue has drained,
// and a full reset between tests.
#pragma once

#include "platform/types.h"

#include <vector>

struct GXHostStats {
    U64 commands;    // commands executed
    U64 draws;       // draw commands executed
    U64 triangles;   // triangles that reached the rasteriser
    U64 pixels;      // pixels written
    U64 badCommands; // commands refused: unknown opcode, bad register, short payload
    U64 executeNs;   // wall time spent executing the FIFO's commands, for benchmarks
};

// Drains the FIFO and copies the embedded frame buffer as RGBA rows (alpha as stored).
void gxHostReadEfb(std::vector<U8>& rgba, U32& width, U32& height);
const GXHostStats& gxHostStats();
// Drops all processor state, the FIFO and the texture cache; the next GXInit starts afresh.
void gxHostReset();
// Called after the processor has executed a display copy (the video output's virtual retrace).
void gxHostSetDisplayCopyHook(void (*hook)());
using GXHostDisplayCopyHook = void (*)();
GXHostDisplayCopyHook gxHostDisplayCopyHook();
// The draw-sync and break-point callbacks the title set (GXSetDrawSyncCallback, GXSetBreakPtCallback).
using GXHostDrawSyncCallback = void (*)(U16 token);
using GXHostBreakPtCallback = void (*)();
GXHostDrawSyncCallback gxHostDrawSyncCallback();
GXHostBreakPtCallback gxHostBreakPtCallback();
// Drains the FIFO; true when the processor has run every command written so far, so no queued
// command reads memory any more (false only from inside the drain's own callbacks).
bool gxHostDrain();
