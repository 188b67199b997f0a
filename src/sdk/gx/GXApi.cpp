// The FIFO, the write-gather pipe and the register setters of the graphics processor interface.
#include "sdk/gx/GX.h"

#include "sdk/gx/GXHost.h"
#include "sdk/gx/GXProcessor.h"
#include "sdk/gx/GXTexture.h"
#include "sdk/os/os.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

// Turns graphics calls into commands in a host-memory ring and runs them on the calling thread. A
// typical setter packs its arguments into a GXCmd, which emit writes through gxPipe; nothing
// executes until drain hands the pending bytes to the GXProcessor. Flushes, draw-done, frame
// buffer peeks and gxPipeMakeRoom all drain. The write position lives in gxPipe.cur, except while
// the pipe is redirected to a caller's buffer, when it is parked in savedWrite. Since setters only
// queue, memory whose address goes into the stream must stay valid until a drain has used it.
GXPipeState gxPipe{};
GXWGPipe GXWGFifo;

namespace {

constexpr U32 kDefaultFifoSize = 256 * 1024;

struct FifoState {
    GXHostVector<U8> mem; // the ring the processor reads; commands never wrap inside it
    GXFifoObj obj{};
    U8* savedWrite = nullptr; // FIFO write position while the pipe is redirected
    GXBreakPtCallback breakPt = nullptr;
    GXDrawSyncCallback drawSync = nullptr;
    GXDrawDoneCallback drawDone = nullptr;
    void (*displayHook)() = nullptr;
    // Set while displayHook runs, so a drain made by the hook does not call the hook again.
    bool inHook = false;
    // Set while the processor executes, so a callback that flushes does not start a nested pass
    // over the same bytes.
    bool draining = false;
};

FifoState& fifo() {
    static FifoState f;
    return f;
}

// Returned by reference, because drain rewinds the FIFO through it whether or not the pipe is
// redirected at that moment.
U8*& writePos() {
    FifoState& f = fifo();
    return gxPipe.redirected ? f.savedWrite : gxPipe.cur;
}

// Discards whatever is queued and ends a redirection. The assign may move the storage, so every
// pointer into the ring is derived again here. The 4096-byte minimum matches the chunk size of
// GXWGPipe::bytes.
void bindFifo(U32 size) {
    FifoState& f = fifo();
    f.mem.assign(std::max<U32>(size, 4096), 0);
    f.obj.base = f.mem.data();
    f.obj.size = static_cast<U32>(f.mem.size());
    f.obj.readPtr = f.obj.base;
    f.obj.writePtr = f.obj.base;
    gxPipe.cur = f.obj.base;
    gxPipe.end = f.obj.base + f.obj.size;
    gxPipe.redirected = false;
    f.savedWrite = nullptr;
}

void ensureFifo() {
    if (fifo().mem.empty())
        bindFifo(kDefaultFifoSize);
}

// The breakpoint handler runs as in interrupt context.
void onBreakPt() {
    if (fifo().breakPt) {
        const BOOL level = OSDisableInterrupts();
        fifo().breakPt();
        OSRestoreInterrupts(level);
    }
}

void onDrawSync(U16 token) {
    if (fifo().drawSync)
        fifo().drawSync(token);
}

// Runs every complete command in the FIFO; an empty FIFO rewinds to its start.
void drain() {
    ensureFifo();
    FifoState& f = fifo();
    // Reached when a breakpoint or draw-sync callback drains from inside execute; the outer pass
    // still owns readPtr.
    if (f.draining)
        return;
    f.draining = true;
    GXProcessor& gp = gxProcessor();
    gp.breakPtHook = onBreakPt;
    gp.drawSyncHook = onDrawSync;
    U8*& w = writePos();
    // May end in a half-written command. execute returns the bytes it consumed, so with 100
    // pending and 96 consumed, 4 stay queued and the rewind below is skipped.
    const U32 pending = static_cast<U32>(w - f.obj.readPtr);
    const auto start = std::chrono::steady_clock::now();
    f.obj.readPtr += gp.execute(f.obj.readPtr, pending, true);
    gp.stats.executeNs +=
        U64(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    // Rewinding is possible only when nothing is left; an incomplete tail must keep its place
    // until the rest of it arrives.
    if (f.obj.readPtr == w) {
        f.obj.readPtr = f.obj.base;
        w = f.obj.base;
    }
    // Cleared before the callbacks below, so that they can queue commands and drain them
    // themselves.
    f.draining = false;
    if (gp.drawDonePending) {
        // The flag goes down before the call; otherwise a callback that drains would find it still
        // set and be called again.
        gp.drawDonePending = false;
        if (f.drawDone)
            f.drawDone();
    }
    // A copy finished while the hook is running leaves displayCopied set, and a later drain
    // outside the hook reports it.
    if (gp.displayCopied && !f.inHook) {
        gp.displayCopied = false;
        if (f.displayHook) {
            f.inHook = true;
            f.displayHook();
            f.inHook = false;
        }
    }
}

// data() must come before the bytes are used, as it stores the final payload length in the header.
void emit(GXCmd& c) {
    gxPipeWrite(c.data(), c.size());
}

} // namespace

GXProcessor& gxProcessor() {
    static GXProcessor p;
    return p;
}

// Makes space for a command of the given size by running what is complete and moving the rest to
// the start of the ring. Raw pointers into the ring taken before this call can be stale
// afterwards.
void gxPipeMakeRoom(U32 bytes) {
    ensureFifo();
    FifoState& f = fifo();
    drain();
    // Move the incomplete tail to the start, growing the ring for a command larger than it.
    const size_t tail = static_cast<size_t>(gxPipe.cur - f.obj.readPtr);
    GXProcessor& gp = gxProcessor();
    const U8* bp = gp.breakPt.load();
    // Kept as an offset because the address changes with the move. It is limited to the tail
    // length below, so the breakpoint never lands past the write position.
    const size_t bpOffset = bp ? static_cast<size_t>(bp - f.obj.readPtr) : 0;
    // A separate copy is needed: resize may free the memory these pointers refer to, and within
    // one buffer source and destination could overlap, which memcpy does not allow.
    GXHostVector<U8> keep(f.obj.readPtr, gxPipe.cur);
    if (tail + bytes > f.mem.size())
        f.mem.resize(std::max(f.mem.size() * 2, tail + bytes + 4096));
    if (tail)
        std::memcpy(f.mem.data(), keep.data(), tail);
    f.obj.base = f.mem.data();
    f.obj.size = static_cast<U32>(f.mem.size());
    f.obj.readPtr = f.obj.base;
    gxPipe.cur = f.obj.base + tail;
    gxPipe.end = f.obj.base + f.obj.size;
    // Moved with the commands unless a retrace handler re-armed or disarmed it meanwhile.
    if (bp)
        gp.breakPt.compare_exchange_strong(bp, f.obj.base + std::min(bpOffset, tail));
}

// Feeds large blocks in pieces, so the ring need not grow to hold the whole block at once: 10000
// bytes go out as 4096, 4096 and 1808.
void GXWGPipe::bytes(const void* p, U32 n) {
    const U8* src = static_cast<const U8*>(p);
    while (n > 0) {
        const U32 chunk = std::min<U32>(n, 4096);
        gxPipeWrite(src, chunk);
        src += chunk;
        n -= chunk;
    }
}

void* GXRedirectWriteGatherPipe(void* ptr) {
    ensureFifo();
    // A second redirection without a restore must not overwrite the saved FIFO position with an
    // address in the first buffer.
    if (!gxPipe.redirected)
        fifo().savedWrite = gxPipe.cur;
    gxPipe.cur = static_cast<U8*>(ptr);
    gxPipe.redirected = true;
    return ptr;
}

// The position reached in the caller's buffer is lost here, so read it with
// GXGetWriteGatherPipePtr first if the length matters.
void GXRestoreWriteGatherPipe() {
    if (!gxPipe.redirected)
        return;
    FifoState& f = fifo();
    gxPipe.cur = f.savedWrite;
    gxPipe.end = f.obj.base + f.obj.size;
    gxPipe.redirected = false;
}

void GXResetWriteGatherPipe() {}

// Written directly because this is not a STATE command: 1 opcode byte, 8 address bytes and 4 size
// bytes. Only the address is queued, so the list must stay intact until it has been executed.
void GXCallDisplayList(const void* list, U32 size) {
    GXWGFifo.u8(GX_CMD_CALL_DL);
    GXWGFifo.ptr(list);
    GXWGFifo.u32(size);
}

// While redirected this is the position in the caller's buffer, unlike writePos, which still gives
// the FIFO position.
void* GXGetWriteGatherPipePtr() {
    ensureFifo();
    return gxPipe.cur;
}

// The caller's memory is ignored, as the ring is allocated here; size 0 selects the default.
// Registered callbacks survive, whereas gxHostReset clears them.
GXFifoObj* GXInit(void*, U32 size) {
    gxProcessor().reset();
    bindFifo(size ? size : kDefaultFifoSize);
    return &fifo().obj;
}

GXFifoObj* GXGetCPUFifo() {
    ensureFifo();
    // obj.writePtr is only a snapshot, refreshed on request; the live position moves with each
    // write to the pipe.
    fifo().obj.writePtr = writePos();
    return &fifo().obj;
}

// The object passed in receives just the write position; both output pointers describe the one
// FIFO kept here, whichever object is given.
void GXGetFifoPtrs(GXFifoObj* f, void** readPtr, void** writePtr) {
    ensureFifo();
    if (f)
        f->writePtr = writePos();
    if (readPtr)
        *readPtr = fifo().obj.readPtr;
    if (writePtr)
        *writePtr = writePos();
}

// Execution is synchronous, so complete commands have run on return, except when called from a
// callback during execute, where drain returns at once.
void GXFlush() {
    drain();
}
void GXPixModeSync() {
    drain();
}

// Draining straight after the command lets a draw-done callback run before this returns, which is
// why GXDrawDone needs no separate wait.
void GXSetDrawDone() {
    GXCmd c(GX_REG_DRAW_DONE);
    emit(c);
    drain();
}
void GXWaitDrawDone() {
    drain();
}
void GXDrawDone() {
    GXSetDrawDone();
}
// Hands back the previous callback so the caller can chain to it or put it back later.
GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback cb) {
    return std::exchange(fifo().drawDone, cb);
}

// Only queued: the token is reached when a later drain gets to this point of the stream.
void GXSetDrawSync(U16 token) {
    GXCmd c(GX_REG_DRAW_SYNC);
    c.u16(token);
    emit(c);
}
// Does not drain, so a token still waiting in the FIFO is not reflected in the result.
U16 GXReadDrawSync() {
    return gxProcessor().drawSyncReached.load(std::memory_order_acquire);
}
GXDrawSyncCallback GXSetDrawSyncCallback(GXDrawSyncCallback cb) {
    return std::exchange(fifo().drawSync, cb);
}
GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback cb) {
    return std::exchange(fifo().breakPt, cb);
}

// Takes effect at once instead of travelling through the stream. The address points into the ring,
// and gxPipeMakeRoom adjusts it when the commands move.
void GXEnableBreakPt(void* fifoPos) {
    gxProcessor().breakPt = static_cast<const U8*>(fifoPos);
}

void GXDisableBreakPt() {
    gxProcessor().breakPt = nullptr;
}

void GXInvalidateVtxCache() {
    GXWGFifo.u8(GX_CMD_INVAL_VTX);
}
void GXInvalidateTexAll() {
    GXCmd c(GX_REG_INVAL_TEX);
    emit(c);
}

// ---- Vertex formats -------------------------------------------------------------------------------

void GXClearVtxDesc() {
    GXCmd c(GX_REG_VTXDESC);
    // Writes attributes 9 to 20, which gives the 12 bytes of the descriptor payload: position,
    // normal, two colours and eight texture coordinates.
    for (U32 i = GX_VA_POS; i < GX_VA_MAX_ATTR; ++i)
        c.u8(GX_NONE);
    emit(c);
}

void GXSetVtxDesc(GXAttr attr, GXAttrType type) {
    GXCmd c(GX_REG_VTXDESC_ONE);
    c.u8(attr).u8(type);
    emit(c);
}

void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, U8 frac) {
    GXCmd c(GX_REG_VTXATTRFMT);
    c.u8(fmt).u8(attr).u8(cnt).u8(type).u8(frac);
    emit(c);
}

// Queues the address and not the data, so the array must outlive the draws that index it.
void GXSetArray(GXAttr attr, const void* base, U8 stride) {
    GXCmd c(GX_REG_ARRAY);
    c.u8(attr).ptr(base).u8(stride);
    emit(c);
}

// ---- Raster, pixel and copy state ---------------------------------------------------------------------

void GXSetViewport(F32 left, F32 top, F32 wd, F32 ht, F32 nearz, F32 farz) {
    GXCmd c(GX_REG_VIEWPORT);
    c.f32(left).f32(top).f32(wd).f32(ht).f32(nearz).f32(farz);
    emit(c);
}

void GXSetScissor(U32 left, U32 top, U32 wd, U32 ht) {
    GXCmd c(GX_REG_SCISSOR);
    c.u32(left).u32(top).u32(wd).u32(ht);
    emit(c);
}

void GXSetScissorBoxOffset(S32 xOffset, S32 yOffset) {
    GXCmd c(GX_REG_SCISSOR_OFFSET);
    c.s32(xOffset).s32(yOffset);
    emit(c);
}

void GXSetCullMode(GXCullMode mode) {
    GXCmd c(GX_REG_CULL);
    c.u8(mode);
    emit(c);
}

void GXSetNumTexGens(U8 n) {
    GXCmd c(GX_REG_NUM_TEXGENS);
    c.u8(n);
    emit(c);
}

void GXSetNumChans(U8 n) {
    GXCmd c(GX_REG_NUM_CHANS);
    c.u8(n);
    emit(c);
}

void GXSetNumTevStages(U8 n) {
    GXCmd c(GX_REG_NUM_TEVS);
    c.u8(n);
    emit(c);
}

void GXSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc, U32 lightMask,
                   GXDiffuseFn diffFn, GXAttnFn attnFn) {
    GXCmd c(GX_REG_CHAN_CTRL);
    // The light mask is narrowed to 8 bits, which is enough for the eight GXLightID flags:
    // GX_LIGHT0 | GX_LIGHT7 is 0x81.
    c.u8(chan).u8(enable).u8(ambSrc).u8(matSrc).u8(lightMask).u8(diffFn).u8(attnFn);
    emit(c);
}

void GXSetChanAmbColor(GXChannelID chan, GXColor color) {
    GXCmd c(GX_REG_CHAN_AMB);
    c.u8(chan).u8(color.r).u8(color.g).u8(color.b).u8(color.a);
    emit(c);
}

void GXSetChanMatColor(GXChannelID chan, GXColor color) {
    GXCmd c(GX_REG_CHAN_MAT);
    c.u8(chan).u8(color.r).u8(color.g).u8(color.b).u8(color.a);
    emit(c);
}

void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan r, GXTevColorChan g, GXTevColorChan b, GXTevColorChan a) {
    GXCmd c(GX_REG_TEV_SWAPTABLE);
    c.u8(table).u8(r).u8(g).u8(b).u8(a);
    emit(c);
}

void GXSetTevColor(GXTevRegID reg, GXColor color) {
    GXCmd c(GX_REG_TEV_COLOR);
    // Widened to signed 16-bit so that this and GXSetTevColorS10 share one register layout; only
    // the latter can send negative components.
    c.u8(reg).s16(color.r).s16(color.g).s16(color.b).s16(color.a);
    emit(c);
}

void GXSetTevColorS10(GXTevRegID reg, GXColorS10 color) {
    GXCmd c(GX_REG_TEV_COLOR);
    c.u8(reg).s16(color.r).s16(color.g).s16(color.b).s16(color.a);
    emit(c);
}

void GXSetZMode(GXBool enable, GXCompare func, GXBool update) {
    GXCmd c(GX_REG_ZMODE);
    c.u8(enable).u8(func).u8(update);
    emit(c);
}

void GXSetZCompLoc(GXBool beforeTex) {
    GXCmd c(GX_REG_ZCOMPLOC);
    c.u8(beforeTex);
    emit(c);
}

void GXSetZScaleOffset(F32 scale, F32 offset) {
    GXCmd c(GX_REG_ZSCALE_OFFSET);
    c.f32(scale).f32(offset);
    emit(c);
}

// These load only their own fields of the blend register, as masked register loads do.
void GXSetBlendMode(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op) {
    GXCmd c(GX_REG_BLEND_MODE);
    c.u8(type).u8(src).u8(dst).u8(op);
    emit(c);
}

void GXSetColorUpdate(GXBool enable) {
    GXCmd c(GX_REG_COLOR_UPDATE);
    c.u8(enable);
    emit(c);
}

void GXSetAlphaUpdate(GXBool enable) {
    GXCmd c(GX_REG_ALPHA_UPDATE);
    c.u8(enable);
    emit(c);
}

void GXSetDither(GXBool enable) {
    GXCmd c(GX_REG_DITHER);
    c.u8(enable);
    emit(c);
}

void GXSetPixelFmt(GXPixelFmt pixFmt, GXZFmt16 zFmt) {
    GXCmd c(GX_REG_PIXEL_FMT);
    c.u8(pixFmt).u8(zFmt);
    emit(c);
}

void GXSetLineWidth(U8 width, U32) {
    GXCmd c(GX_REG_LINE_WIDTH);
    // Counted in sixths of a pixel, so 12 means two pixels; the second argument is ignored.
    c.u8(width);
    emit(c);
}

void GXSetPointSize(U8 size, U32) {
    GXCmd c(GX_REG_POINT_SIZE);
    c.u8(size);
    emit(c);
}

void GXSetCopyClear(GXColor color, U32 z) {
    GXCmd c(GX_REG_COPY_CLEAR);
    c.u8(color.r).u8(color.g).u8(color.b).u8(color.a).u32(z);
    emit(c);
}

namespace {
U16 g_copyHeight = 0; // CPU-side copy: the line count is answered before the processor runs
} // namespace

void GXSetDispCopySrc(U16 left, U16 top, U16 wd, U16 ht) {
    // Remembered outside the stream for GXSetDispCopyYScale, which must therefore be called after
    // this to use the new height.
    g_copyHeight = ht;
    GXCmd c(GX_REG_DISP_COPY_SRC);
    c.u16(left).u16(top).u16(wd).u16(ht);
    emit(c);
}

void GXSetDispCopyDst(U16 wd, U16 ht) {
    GXCmd c(GX_REG_DISP_COPY_DST);
    c.u16(wd).u16(ht);
    emit(c);
}

// A zero source height yields 1.0 instead of a division by zero; 448 lines to 480 gives about
// 1.0714.
F32 GXGetYScaleFactor(U16 efbHeight, U16 xfbHeight) {
    return efbHeight ? static_cast<F32>(xfbHeight) / static_cast<F32>(efbHeight) : 1.0f;
}

U32 GXSetDispCopyYScale(F32 vscale) {
    GXCmd c(GX_REG_DISP_YSCALE);
    c.f32(vscale);
    emit(c);
    // Adding 0.5 before truncation rounds to the nearest line: 448 lines at 1.0714 give 480.
    return static_cast<U32>(g_copyHeight * vscale + 0.5f);
}

void GXSetCopyFilter(GXBool, const U8[12][2], GXBool, const U8[7]) {}
void GXSetDispCopyGamma(GXGamma) {}

// Queued like any setter, so dest is not filled until a drain executes the copy; the display hook
// is called from that drain.
void GXCopyDisp(void* dest, GXBool clear) {
    GXCmd c(GX_REG_COPY_DISP);
    c.ptr(dest).u8(clear);
    emit(c);
}

void GXSetTexCopySrc(U16 left, U16 top, U16 wd, U16 ht) {
    GXCmd c(GX_REG_TEX_COPY_SRC);
    c.u16(left).u16(top).u16(wd).u16(ht);
    emit(c);
}

void GXSetTexCopyDst(U16 wd, U16 ht, GXTexFmt fmt, GXBool mipmap) {
    GXCmd c(GX_REG_TEX_COPY_DST);
    c.u16(wd).u16(ht).u8(fmt).u8(mipmap);
    emit(c);
}

void GXCopyTex(void* dest, GXBool clear) {
    GXCmd c(GX_REG_COPY_TEX);
    c.ptr(dest).u8(clear);
    emit(c);
}

U32 GXGetTexBufferSize(U16 width, U16 height, U32 format, GXBool mipmap, U8 maxLod) {
    U32 size = 0;
    U32 w = width, h = height;
    // Without mipmaps maxLod is ignored, and with them it is a level count of at least one.
    const U32 levels = mipmap ? std::max<U32>(maxLod, 1) : 1;
    for (U32 l = 0; l < levels; ++l) {
        size += gxTexLevelSize(format, w, h);
        // Stops after the 1x1 level even if maxLod asks for more: 8x4 with maxLod 10 adds 8x4,
        // 4x2, 2x1 and 1x1.
        if (w == 1 && h == 1)
            break;
        w = std::max<U32>(w / 2, 1);
        h = std::max<U32>(h / 2, 1);
    }
    return size;
}

void GXAdjustForOverscan(const GXRenderModeObj* in, GXRenderModeObj* out, U16 hor, U16 ver) {
    // Only the scan-out window shrinks; the frame buffers keep their size.
    *out = *in;
    out->viXOrigin = static_cast<U16>(in->viXOrigin + hor);
    out->viYOrigin = static_cast<U16>(in->viYOrigin + ver);
    // The margin is taken from both sides, so 640 with hor 16 becomes 608. Limiting it to the
    // width makes a small window 0 wide instead of wrapping around.
    out->viWidth = static_cast<U16>(in->viWidth - std::min<U16>(in->viWidth, 2 * hor));
    out->viHeight = static_cast<U16>(in->viHeight - std::min<U16>(in->viHeight, 2 * ver));
}

void GXPeekARGB(U16 x, U16 y, U32* color) {
    // Queued draws have to run first, or the value read would predate them. Coordinates outside
    // the frame buffer read as 0.
    drain();
    if (color)
        *color = (x < GX_EFB_WIDTH && y < GX_EFB_HEIGHT) ? gxProcessor().peekColor(x, y) : 0;
}

void GXPeekZ(U16 x, U16 y, U32* z) {
    drain();
    if (z)
        *z = (x < GX_EFB_WIDTH && y < GX_EFB_HEIGHT) ? gxProcessor().peekZ(x, y) : 0;
}

void GXSetGPMetric(U32, U32) {}
// Counters are not kept, so callers get zeros instead of uninitialised values; null outputs are
// skipped.
void GXReadGPMetric(U32* cnt0, U32* cnt1) {
    if (cnt0)
        *cnt0 = 0;
    if (cnt1)
        *cnt1 = 0;
}
void GXClearGPMetric() {}
void GXSetVCacheMetric(U32) {}
void GXReadVCacheMetric(U32* check, U32* miss, U32* stall) {
    if (check)
        *check = 0;
    if (miss)
        *miss = 0;
    if (stall)
        *stall = 0;
}
void GXClearVCacheMetric() {}

// ---- Host view ---------------------------------------------------------------------------------------

void gxHostReadEfb(std::vector<U8>& rgba, U32& width, U32& height) {
    drain();
    gxProcessor().readEfb(rgba);
    width = GX_EFB_WIDTH;
    height = GX_EFB_HEIGHT;
}

// A live reference, not a copy: later drains keep adding to executeNs.
const GXHostStats& gxHostStats() {
    return gxProcessor().stats;
}

// Returns the interface to its starting state, dropping queued commands and the three callbacks;
// the display copy hook stays installed.
void gxHostReset() {
    gxProcessor().reset();
    FifoState& f = fifo();
    f.breakPt = nullptr;
    f.drawSync = nullptr;
    f.drawDone = nullptr;
    bindFifo(kDefaultFifoSize);
    g_copyHeight = 0;
}

void gxHostSetDisplayCopyHook(void (*hook)()) {
    fifo().displayHook = hook;
}

GXHostDisplayCopyHook gxHostDisplayCopyHook() {
    return fifo().displayHook;
}

GXHostDrawSyncCallback gxHostDrawSyncCallback() {
    return fifo().drawSync;
}

GXHostBreakPtCallback gxHostBreakPtCallback() {
    return fifo().breakPt;
}

bool gxHostDrain() {
    drain();
    // False inside a callback made during execute, or when an incomplete command remains; after a
    // full drain both positions are back at the base.
    return !fifo().draining && writePos() == fifo().obj.readPtr;
}
