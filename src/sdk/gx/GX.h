// The graphics processor: FIFO and write-gather pipe, register setters, copies and synchronisation.
// Everything written here becomes commands in the stream (GXCommand.h); the processor consumes the
// FIFO when it is flushed, synchronised or full, on the calling thread.
#pragma once

#include "sdk/gx/GXCommand.h"
#include "sdk/gx/GXTypes.h"

#include <cstring>

// ---- Write-gather pipe ----------------------------------------------------------------------------
// Writes go to the FIFO, or to the memory given to GXRedirectWriteGatherPipe until it is restored.
struct GXPipeState {
    U8* cur;
    U8* end;
    bool redirected;
};
extern GXPipeState gxPipe;
void gxPipeMakeRoom(U32 bytes);

inline void gxPipeWrite(const void* src, U32 n) {
    if (!gxPipe.redirected && static_cast<size_t>(gxPipe.end - gxPipe.cur) < n)
        gxPipeMakeRoom(n);
    std::memcpy(gxPipe.cur, src, n);
    gxPipe.cur += n;
}

struct GXWGPipe {
    void u8(U8 v) { gxPipeWrite(&v, 1); }
    void s8(S8 v) { gxPipeWrite(&v, 1); }
    void u16(U16 v) { gxPipeWrite(&v, 2); }
    void s16(S16 v) { gxPipeWrite(&v, 2); }
    void u32(U32 v) { gxPipeWrite(&v, 4); }
    void f32(F32 v) { gxPipeWrite(&v, 4); }
    void ptr(const void* p) {
        const U64 v = static_cast<U64>(reinterpret_cast<std::uintptr_t>(p));
        gxPipeWrite(&v, 8);
    }
    void bytes(const void* p, U32 n);
};
extern GXWGPipe GXWGFifo;

void* GXRedirectWriteGatherPipe(void* ptr);
void GXRestoreWriteGatherPipe();
void GXResetWriteGatherPipe();
// Where the next pipe write lands (FIFO or redirected memory).
void* GXGetWriteGatherPipePtr();

// Has the processor execute `size` bytes of commands at `list` (a display list) at this point.
void GXCallDisplayList(const void* list, U32 size);

// ---- Start-up and the FIFO --------------------------------------------------------------------------
GXFifoObj* GXInit(void* base, U32 size);
GXFifoObj* GXGetCPUFifo();
void GXGetFifoPtrs(GXFifoObj* fifo, void** readPtr, void** writePtr);
void GXFlush();

// ---- Synchronisation --------------------------------------------------------------------------------
void GXDrawDone();
void GXSetDrawDone();
void GXWaitDrawDone();
GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback cb);
void GXPixModeSync();
void GXSetDrawSync(U16 token);
U16 GXReadDrawSync();
GXDrawSyncCallback GXSetDrawSyncCallback(GXDrawSyncCallback cb);
GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback cb);
void GXEnableBreakPt(void* fifoPos);
void GXDisableBreakPt();
void GXInvalidateVtxCache();
void GXInvalidateTexAll();

// ---- Vertex formats -------------------------------------------------------------------------------
void GXClearVtxDesc();
void GXSetVtxDesc(GXAttr attr, GXAttrType type);
void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, U8 frac);
void GXSetArray(GXAttr attr, const void* base, U8 stride);

// ---- Raster, pixel and copy state ---------------------------------------------------------------------
void GXSetViewport(F32 left, F32 top, F32 wd, F32 ht, F32 nearz, F32 farz);
void GXSetScissor(U32 left, U32 top, U32 wd, U32 ht);
void GXSetScissorBoxOffset(S32 xOffset, S32 yOffset);
void GXSetCullMode(GXCullMode mode);
void GXSetNumChans(U8 n);
void GXSetNumTexGens(U8 n);
void GXSetNumTevStages(U8 n);
void GXSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc, U32 lightMask,
                   GXDiffuseFn diffFn, GXAttnFn attnFn);
void GXSetChanAmbColor(GXChannelID chan, GXColor color);
void GXSetChanMatColor(GXChannelID chan, GXColor color);
void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan r, GXTevColorChan g, GXTevColorChan b, GXTevColorChan a);
void GXSetTevColor(GXTevRegID reg, GXColor color);
void GXSetTevColorS10(GXTevRegID reg, GXColorS10 color);
void GXSetZMode(GXBool enable, GXCompare func, GXBool update);
void GXSetZCompLoc(GXBool beforeTex);
void GXSetZScaleOffset(F32 scale, F32 offset);
void GXSetBlendMode(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op);
void GXSetColorUpdate(GXBool enable);
void GXSetAlphaUpdate(GXBool enable);
void GXSetDither(GXBool enable);
void GXSetPixelFmt(GXPixelFmt pixFmt, GXZFmt16 zFmt);
void GXSetLineWidth(U8 width, U32 texOffsets);
void GXSetPointSize(U8 size, U32 texOffsets);

void GXSetCopyClear(GXColor color, U32 z);
void GXSetDispCopySrc(U16 left, U16 top, U16 wd, U16 ht);
void GXSetDispCopyDst(U16 wd, U16 ht);
F32 GXGetYScaleFactor(U16 efbHeight, U16 xfbHeight);
U32 GXSetDispCopyYScale(F32 vscale);
void GXSetCopyFilter(GXBool aa, const U8 samplePattern[12][2], GXBool vf, const U8 vfilter[7]);
void GXSetDispCopyGamma(GXGamma gamma);
void GXCopyDisp(void* dest, GXBool clear);
void GXSetTexCopySrc(U16 left, U16 top, U16 wd, U16 ht);
void GXSetTexCopyDst(U16 wd, U16 ht, GXTexFmt fmt, GXBool mipmap);
void GXCopyTex(void* dest, GXBool clear);
U32 GXGetTexBufferSize(U16 width, U16 height, U32 format, GXBool mipmap, U8 maxLod);
void GXAdjustForOverscan(const GXRenderModeObj* in, GXRenderModeObj* out, U16 hor, U16 ver);

// Reads one pixel of the embedded frame buffer (after draining the FIFO).
void GXPeekARGB(U16 x, U16 y, U32* color);
void GXPeekZ(U16 x, U16 y, U32* z);

// ---- Performance counters ---------------------------------------------------------------------------
void GXSetGPMetric(U32 perf0, U32 perf1);
void GXReadGPMetric(U32* cnt0, U32* cnt1);
void GXClearGPMetric();
void GXSetVCacheMetric(U32 attr);
void GXReadVCacheMetric(U32* check, U32* miss, U32* stall);
void GXClearVCacheMetric();
