// Plain records shared by the graphics processor interface: colours, matrices, render modes, the FIFO.
#pragma once

#include "sdk/gx/GXEnum.h"
#include "sdk/mtx/mtx.h"

struct GXColor {
    U8 r, g, b, a;
};

struct GXColorS10 {
    S16 r, g, b, a;
};

typedef F32 Mtx23[2][4];

// One video mode: frame buffer geometry, interface timing and the copy filter.
struct GXRenderModeObj {
    GXTvMode viTVmode;
    U16 fbWidth;
    U16 efbHeight;
    U16 xfbHeight;
    U16 viXOrigin;
    U16 viYOrigin;
    U16 viWidth;
    U16 viHeight;
    VIXFBMode xFBmode;
    U8 field_rendering;
    U8 aa;
    U8 sample_pattern[12][2];
    U8 vfilter[7];
};

extern GXRenderModeObj GXNtsc480IntDf;
extern GXRenderModeObj GXNtsc480Int;
extern GXRenderModeObj GXNtsc480Prog;
extern GXRenderModeObj GXPal528IntDf;
extern GXRenderModeObj GXPal528Int;
extern GXRenderModeObj GXEurgb60Hz480IntDf;
extern GXRenderModeObj GXEurgb60Hz480Int;
extern GXRenderModeObj GXEurgb60Hz480Prog;
extern GXRenderModeObj GXMpal480IntDf;
extern GXRenderModeObj GXMpal480Prog;

// The command FIFO: a ring in main memory that the pipe fills and the processor drains.
struct GXFifoObj {
    U8* base;
    U32 size;
    U8* readPtr;
    U8* writePtr;
};

typedef void (*GXBreakPtCallback)(void);
typedef void (*GXDrawSyncCallback)(U16 token);
typedef void (*GXDrawDoneCallback)(void);
