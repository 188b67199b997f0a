// Start-up of the graphics processor, the video output and every module of the GL emulation; the
// frame swap with its frame queue, breakpoint, retrace handlers and clean-up thread; metrics.
#include "gfx/zuvEdInternal.h"
#include "platform/loadTripwire.h"

#include "gfx/glState.h"
#include "platform/platformMemory.h"
#include "sdk/gx/GXHost.h"
#include "sdk/os/os.h"
#include "sdk/thp/THPPlayer.h"
#include "sdk/vi/VI.h"

#include <algorithm>
#include <cstring>

ZuvedVideoMode g_videoMode = {640, 480};
GLState gGLState;

void zuvedInitImmediate();
void zuvedShutdownImmediate();
void zuvedInitTextures();
void zuvedShutdownTextures();
void zuvedInitTev();
void zuvedShutdownLists();
void zuvedUpdateBlend();
void zuvedUpdateDepthTest();

namespace {

// ---- frame queues ----

struct QueueItem {
    void* fifoPos;
    U32 zero;
    void* xfb;
    U64 swap; // which swap queued it (counted from 1)
};

struct FrameQueue {
    QueueItem items[5];
    U32 head = 0, tail = 5; // tail 5: empty

    bool empty() const { return tail == 5; }
    U32 count() const { return empty() ? 0 : (tail + 5 - head) % 5 + 1; }
    void enqueue(const QueueItem& item) {
        if (empty()) {
            head = tail = 0;
        } else {
            tail = (tail + 1) % 5;
            if (tail == head)
                OSPanic("zuvEdInit", __LINE__, "queue overflow");
        }
        items[tail] = item;
    }
    QueueItem dequeue() {
        if (empty())
            OSPanic("zuvEdInit", __LINE__, "queue underflow");
        const QueueItem item = items[head];
        if (head == tail)
            tail = 5;
        else
            head = (head + 1) % 5;
        return item;
    }
    const QueueItem& top() const {
        if (empty())
            OSPanic("zuvEdInit", __LINE__, "queue_top: queue empty");
        return items[head];
    }
};

// ---- the frame handshake ----
//
// The swap (main thread) queues each frame in RenderQ; the display side (the breakpoint handler
// inside the processor's run, the pre- and post-retrace handlers on the video thread) moves the
// front frame on once the processor has passed its copy and the display no longer shows its
// buffer. Everything below is read and changed with interrupts off only, and the one wait, the
// swap's on waitingDoneRender, looks at RenderQ with interrupts off and gets them back only once
// asleep (OSSleepThread), so every release that can end it comes after it is on the queue.
//
// The processor runs the FIFO on the main thread whenever it is flushed and never halts at a
// breakpoint: it passes a frame's copy within the swap that queued it. A frame is reached when
// its breakpoint fires or that swap's flush returns (g_reachedSwap); the display side never arms
// a breakpoint, so it never aims one at a FIFO position the processor may already have passed.
//
// dispXFB always holds the buffer of the frames whose draw-sync top bit is lastVCBToken (both
// change together in the pre-retrace handler). So while the swap sleeps with two frames queued,
// the front waiting on the screen's buffer and the newer one behind it, the processor's token
// already differs from lastVCBToken: the next retrace switches the display and releases the front.

FrameQueue RenderQ, DoneQ;
// Never destroyed: the detached clean-up thread sleeps on it until the process ends.
OSThreadQueue& waitingDoneRender = *new OSThreadQueue;
U64 g_queuedSwap = 0;  // the swap that queued the newest frame
U64 g_reachedSwap = 0; // the processor has passed the copy of every frame queued up to this swap

bool BPSet = false, BPWait = false, BPGo = false;
bool g_holdFrames = false; // tests: the processor never gets past a queued frame

// Interrupts stay off for the life of the guard, also when a panic throws.
struct InterruptGuard {
    BOOL level = OSDisableInterrupts();
    ~InterruptGuard() { OSRestoreInterrupts(level); }
};
bool g_firstFrame = true, g_initOK = false;
U16 g_drawSync = 0;
U32 lastVCBToken = 1;
U32 g_timeStamp = 0;
OSTime g_bufferSwap = 0;

GXRenderModeObj g_renderMode;
U8* g_xfbBlock = nullptr;
void* g_pFrameBuffer0 = nullptr;
void* g_pFrameBuffer1 = nullptr;
void* copyXFB = nullptr;
void* dispXFB = nullptr;
U8* g_fifoMemory = nullptr;

OSThread CUThread;
U8 CUThreadStack[4096];
bool g_cuStarted = false;

// ---- metrics ----

struct PerfRow {
    U32 kind, metric;
    const char* name;
};
const PerfRow g_perfInfo[24] = {
    {1, 0, "Clipping checks"},
    {1, 1, "Vertices"},
    {1, 2, "Clipped vertices"},
    {1, 3, "Triangles"},
    {1, 4, "Culled triangles"},
    {1, 5, "Passed triangles"},
    {1, 6, "Scissored triangles"},
    {1, 7, "Transform waits"},
    {1, 8, "Transform cycles"},
    {1, 9, "Lighting cycles"},
    {1, 10, "Bottom cycles"},
    {1, 11, "Register loads"},
    {1, 12, "Register reads"},
    {3, 13, "Texels"},
    {3, 14, "Texture idle"},
    {3, 15, "Register stalls"},
    {3, 16, "Memory stalls"},
    {3, 17, "Vertex-cache stalls"},
    {0, 18, nullptr},
    {0, 19, nullptr},
    {2, 20, nullptr},
    {2, 21, nullptr},
    {1, 22, nullptr},
    {0, 23, "Pixels"},
};
U64 g_metrics[24];
U64 g_metricRefs[24];
U32 g_metricFrames[24];
U64 g_vcacheTotals[3];
U32 g_metricSlot = 0;

// Interrupts off. Moves the front frame to DoneQ and wakes the swap and the clean-up thread.
void releaseFront() {
    const QueueItem item = RenderQ.dequeue();
    if (DoneQ.count() == 5)
        DoneQ.dequeue(); // the clean-up thread is behind: the oldest record is only discarded anyway
    DoneQ.enqueue(item);
    OSWakeupThread(&waitingDoneRender);
}

// Interrupts off. Releases reached frames from the front until one still targets the buffer on
// screen, which then waits for the display to switch (only a switch from now on counts).
void serveFrames() {
    while (!RenderQ.empty()) {
        const QueueItem& f = RenderQ.top();
        if (f.swap > g_reachedSwap)
            return; // its swap has not flushed yet; the breakpoint or the flush's end comes back here
        if (f.xfb == dispXFB) {
            if (!BPWait) {
                BPWait = true;
                BPGo = false;
            }
            return;
        }
        releaseFront();
    }
}

// Interrupts off. The processor has passed every queued copy up to `swap`.
void framesReached(U64 swap) {
    if (g_holdFrames)
        return;
    if (BPSet) {
        GXDisableBreakPt();
        BPSet = false;
    }
    g_reachedSwap = std::max(g_reachedSwap, swap);
    serveFrames();
}

// The breakpoint is armed only at the newest frame's position, within the swap that queued it.
void breakPointHandler() {
    const BOOL level = OSDisableInterrupts();
    framesReached(g_queuedSwap);
    OSRestoreInterrupts(level);
}

void preRetrace(U32) {
    const U32 top = (zuvedGetDrawSync() >> 15) & 1;
    if (top == lastVCBToken)
        return;
    lastVCBToken = top;
    dispXFB = dispXFB == g_pFrameBuffer0 ? g_pFrameBuffer1 : g_pFrameBuffer0;
    if (g_firstFrame) {
        VISetBlack(false);
        g_firstFrame = false;
    }
    VISetNextFrameBuffer(dispXFB);
    VIFlush();
    BPGo = true;
}

void postRetrace(U32) {
    if (BPWait && BPGo && !g_holdFrames) {
        // Cleared first: the frame behind may start a wait of its own.
        BPWait = BPGo = false;
        if (!RenderQ.empty())
            releaseFront();
        serveFrames();
    }
}

void drawSyncCallback(U16) {}

void* cleanUpThread(void*) {
    const BOOL level = OSDisableInterrupts();
    while (!OSHostCancelRequested(&CUThread)) {
        while (DoneQ.empty() && !OSHostCancelRequested(&CUThread))
            OSSleepThread(&waitingDoneRender);
        while (!DoneQ.empty())
            DoneQ.dequeue();
    }
    OSRestoreInterrupts(level);
    return nullptr;
}

} // namespace

void zuvedCancelWorker() {
    if (!g_cuStarted)
        return;
    OSCancelThread(&CUThread);
    // It may be asleep waiting for a finished frame: woken, it sees the request and ends.
    OSWakeupThread(&waitingDoneRender);
}

namespace {

// Values of the state records before the modules set theirs.
void resetStateRecords() {
    TZuvedState& s = g_state;
    std::memset(&s, 0, sizeof(s));
    s.frontFace = GL_CCW;
    s.cullFaceMode = GL_BACK;
    s.gxCullMode = GX_CULL_FRONT;
    s.depthMask = 1;
    s.colorMaskRGB = s.colorMaskAlpha = 1;
    s.depthFunc = GX_GREATER; // GL_LESS, the GL default, turned round for the reversed depth
    s.alphaFunc = GX_ALWAYS;
    s.alphaRef = 255;
    s.blendSrc = GL_ONE;
    s.blendDst = GL_ZERO;
    s.blendEquation = GL_FUNC_ADD;
    s.polygonOffsetScale = 1.0f;
    s.currentColor[0] = s.currentColor[1] = {255, 255, 255, 255};
    s.currentNormal[2] = 1.0f;
    for (U32 u = 0; u < 8; ++u) {
        zuvedInitTexEnv(s.texEnv[u]);
        for (U32 i = 0; i < 2; ++i) {
            s.texGen[u][i].mode = GL_EYE_LINEAR;
            s.texGen[u][i].objectPlane[i] = 1.0f;
            s.texGen[u][i].eyePlane[i] = 1.0f;
        }
        s.texCoordMap[u] = u;
    }
    s.fog.mode = GL_EXP;
    s.fog.density = 1.0f;
    s.fog.end = 1.0f;
    s.fog.projNear = 0.0f;
    s.fog.projFar = 1.0f;
    s.clearColor = {0, 0, 0, 255};
    s.clearDepth = 0;
    g_lastState = s;
    g_dirty.reset();
    g_touch.reset();
}

} // namespace

// ---- video mode ----

U32 zuvedInitTV(GXRenderModeObj* mode) {
    const U32 format = VIGetTvFormat();
    // The host's system settings keep the progressive switch with the cable: on when one is connected.
    const bool cable = VIGetDTVStatus() != 0;
    const bool progressiveSetting = cable;
    const bool progressive = progressiveSetting && cable;
    OSReport("**** zuvedInitTV ****\n");
    const GXRenderModeObj* chosen = nullptr;
    bool overscan = false;
    const char* report = nullptr;
    switch (format) {
    case VI_NTSC:
        OSReport(" -> TV Format is NTSC\n");
        chosen = progressive ? &GXNtsc480Prog : &GXNtsc480IntDf;
        overscan = !progressive;
        report = progressive ? " -> Video Mode set to NTSC Progressive\n" : " -> Video Mode set to NTSC Interlaced\n";
        break;
    case VI_PAL:
        OSReport(" -> TV Format is PAL\n");
        chosen = progressive ? &GXEurgb60Hz480Prog : &GXPal528IntDf;
        report = progressive ? " -> Video Mode set to EURGB Progressive\n" : " -> Video Mode set to PAL Interlaced\n";
        break;
    case VI_EURGB60:
        OSReport(" -> TV Format is EURGB60\n");
        chosen = progressive ? &GXEurgb60Hz480Prog : &GXEurgb60Hz480IntDf;
        overscan = !progressive;
        report = progressive ? " -> Video Mode set to EURGB Progressive\n" : " -> Video Mode set to EURBG Interlaced\n";
        break;
    case VI_MPAL:
        OSReport(" -> TV Format is MPAL\n");
        chosen = progressive ? &GXMpal480Prog : &GXMpal480IntDf;
        overscan = !progressive;
        report = progressive ? " -> Video Mode set to MPAL Progressive\n" : " -> Video Mode set to MPAL Interlaced\n";
        break;
    default:
        // An unknown format starts in the NTSC interlaced mode rather than with no mode at all.
        OSReport(" -> UNKNOWN TV Format\n");
        chosen = &GXNtsc480IntDf;
        break;
    }
    OSReport(progressiveSetting ? " -> Console set to Progressive Mode\n"
                                : " -> Console NOT set to Progressive Mode\n");
    OSReport(cable ? " -> Component cables connected\n" : " -> Component cables NOT connected\n");
    if (report)
        OSReport("%s", report);
    if (mode) {
        if (overscan)
            GXAdjustForOverscan(chosen, mode, 0, 16);
        else
            *mode = *chosen;
        g_videoMode = {640, mode->efbHeight};
    }
    return progressive && VIGetScanMode() != VI_PROGRESSIVE ? 100 : 0;
}

ZuvedVideoMode zuvedGetVideoMode() {
    return g_videoMode;
}

// ---- fixed set-up ----

void zuvedInitGx() {
    GXClearVtxDesc();
    struct Fmt {
        GXVtxFmt fmt;
        GXCompCnt pos;
        GXCompType posType;
        U8 frac;
        GXCompCnt clr;
        GXCompType clrType;
        GXCompType texType;
    };
    static const Fmt fmts[5] = {
        {GX_VTXFMT0, GX_POS_XYZ, GX_F32, 0, GX_CLR_RGBA, GX_RGBA8, GX_F32},
        {GX_VTXFMT1, GX_POS_XYZ, GX_F32, 0, GX_CLR_RGB, GX_RGB8, GX_F32},
        {GX_VTXFMT2, GX_POS_XY, GX_F32, 0, GX_CLR_RGBA, GX_RGBA8, GX_F32},
        {GX_VTXFMT3, GX_POS_XY, GX_F32, 0, GX_CLR_RGB, GX_RGB8, GX_F32},
        {GX_VTXFMT4, GX_POS_XYZ, GX_S16, 5, GX_CLR_RGBA, GX_RGBA8, GX_S16},
    };
    for (const Fmt& f : fmts) {
        GXSetVtxAttrFmt(f.fmt, GX_VA_POS, f.pos, f.posType, f.frac);
        GXSetVtxAttrFmt(f.fmt, GX_VA_NRM, GX_NRM_XYZ, f.posType, f.frac);
        GXSetVtxAttrFmt(f.fmt, GX_VA_CLR0, f.clr, f.clrType, 0);
        GXSetVtxAttrFmt(f.fmt, GX_VA_CLR1, GX_CLR_RGBA, GX_RGBA8, 0);
        for (U32 t = GX_VA_TEX0; t <= GX_VA_TEX7; ++t)
            GXSetVtxAttrFmt(f.fmt, static_cast<GXAttr>(t), GX_TEX_ST, f.texType, f.frac);
    }
    GXSetCopyClear(g_state.clearColor.gx(), g_state.clearDepth);
    zuvedUpdateViewport();
    const GXColor black{0, 0, 0, 0};
    GXSetChanAmbColor(GX_COLOR0A0, black);
    GXSetChanMatColor(GX_COLOR0A0, black);
    GXSetChanAmbColor(GX_COLOR1A1, black);
    GXSetChanMatColor(GX_COLOR1A1, black);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_RED);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN);
    GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE);
}

void zuvedDirtyAll() {
    g_dirty.flags |= ZUVED_DIRTY_ALL_GROUPS;
    g_dirty.tevUnits = g_dirty.textureUnits = g_dirty.texGenUnits = g_dirty.texMatrixUnits = 0xFF;
    g_dirty.lights = g_dirty.texCoordArrays = 0xFF;
    zuvedInitGx();
    GXFlush();
}

// ---- start-up ----

bool zuvedIsStarted() {
    return g_initOK;
}

U32 zuvedWindowHeight() {
    return g_videoMode.height;
}

U32 zuvedWindowWidth() {
    return g_videoMode.width;
}

void zuvedInit() {
    if (g_initOK)
        return;
    VIInit();
    // 1. Render mode and the two external frame buffers in one block.
    const U32 extra = zuvedInitTV(&g_renderMode);
    const GXRenderModeObj& rm = g_renderMode;
    const U32 xfbSize = ((static_cast<U32>(rm.fbWidth + 15) & ~15u) * rm.xfbHeight * 2 + 31) & ~31u;
    constexpr U32 kFifoSize = 256 * 1024;
    Memory::EngineOwned own("the graphics processor's frame buffers and command FIFO, sized by the video mode",
                            2 * 2 * kZuvedMaxScreenPixels + kFifoSize);
    g_xfbBlock = static_cast<U8*>(_kioAllocFromMem2(2 * xfbSize, 0, __FILE__, __LINE__));
    std::memset(g_xfbBlock, 0, 2 * xfbSize);
    DCFlushRange(g_xfbBlock, 2 * xfbSize);
    g_pFrameBuffer0 = g_xfbBlock;
    g_pFrameBuffer1 = g_xfbBlock + xfbSize;

    // 2. The command FIFO.
    g_fifoMemory = static_cast<U8*>(_kioAllocFromMem1(kFifoSize, 0, __FILE__, __LINE__));
    DCInvalidateRange(g_fifoMemory, kFifoSize);
    GXInit(g_fifoMemory, kFifoSize);

    // 3. Viewport and scissor over the whole frame buffer.
    GXSetViewport(0.0f, 0.0f, rm.fbWidth, rm.efbHeight, 0.0f, 1.0f);
    GXSetScissor(0, 0, rm.fbWidth, rm.efbHeight);
    resetStateRecords();
    g_state.viewport[2] = g_state.scissorBox[2] = static_cast<S32>(g_videoMode.width);
    g_state.viewport[3] = g_state.scissorBox[3] = static_cast<S32>(g_videoMode.height);
    g_state.depthRangeNear = 0.0f;
    g_state.depthRangeFar = 1.0f;

    // 4. Display copy.
    const F32 yScale = GXGetYScaleFactor(rm.efbHeight, rm.xfbHeight);
    GXSetDispCopySrc(0, 0, rm.fbWidth, rm.efbHeight);
    const U32 lines = GXSetDispCopyYScale(yScale);
    GXSetDispCopyDst(rm.fbWidth, static_cast<U16>(lines));
    GXSetCopyFilter(rm.aa, rm.sample_pattern, GX_TRUE, rm.vfilter);
    GXSetDispCopyGamma(GX_GM_1_0);
    if (rm.aa) {
        GXSetPixelFmt(GX_PF_RGB565_Z16, GX_ZC_LINEAR);
    } else {
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        GXSetDither(GX_TRUE);
    }

    // 5. First clear.
    GXSetCopyClear({0, 0, 0, 0}, 0xFFFFFF);
    GXCopyDisp(g_pFrameBuffer1, GX_TRUE);
    GXInvalidateVtxCache();
    GXInvalidateTexAll();
    g_drawSync = 0;
    GXSetDrawSync(g_drawSync);

    // 6. Video output, blanked.
    VIConfigure(&rm);
    VISetNextFrameBuffer(g_pFrameBuffer0);
    VISetBlack(true);
    VIFlush();
    GXFlush();
    for (U32 i = 0; i < 2 + extra; ++i)
        VIWaitForRetrace();

    // 7. Frame queues, the clean-up thread and the handlers.
    {
        InterruptGuard off;
        RenderQ = FrameQueue{};
        DoneQ = FrameQueue{};
        g_queuedSwap = g_reachedSwap = 0;
        BPSet = BPWait = BPGo = false;
        g_firstFrame = true;
        lastVCBToken = 1;
    }
    if (!g_cuStarted) {
        OSInitThreadQueue(&waitingDoneRender);
        OSCreateThread(&CUThread, cleanUpThread, nullptr, CUThreadStack + sizeof(CUThreadStack), sizeof(CUThreadStack),
                       14, OS_THREAD_ATTR_DETACH);
        OSResumeThread(&CUThread);
        g_cuStarted = true;
    }
    VISetPreRetraceCallback(preRetrace);
    VISetPostRetraceCallback(postRetrace);
    GXSetBreakPtCallback(breakPointHandler);
    GXSetDrawSyncCallback(drawSyncCallback);
    dispXFB = g_pFrameBuffer0;
    copyXFB = g_pFrameBuffer1;
    VIFlush();

    // 8. Metrics.
    std::memset(g_metrics, 0, sizeof(g_metrics));
    std::memset(g_metricRefs, 0, sizeof(g_metricRefs));
    std::memset(g_metricFrames, 0, sizeof(g_metricFrames));
    std::memset(g_vcacheTotals, 0, sizeof(g_vcacheTotals));
    g_metricSlot = 0;
    zuvedSetMetric();
    GXSetVCacheMetric(GX_VC_ALL);

    // 9. The emulation's modules.
    g_state.clearColor = {0, 0, 0, 255};
    g_state.clearDepth = 0;
    g_lastState.clearColor = g_state.clearColor;
    g_lastState.clearDepth = 0;
    __writeSize = 0;
    zuvedInitGx();
    zuvedInitMatrices();
    zuvedInitState();
    zuvedInitLists();
    zuvedInitArrays();
    zuvedInit3();
    zuvedInit4();
    g_lastState = g_state;
    g_dirty.reset();
    g_touch.reset();
    // The first flush sends the matrices and the texture set-up; the first lit one the default
    // lights and material.
    g_dirty.flags |= ZUVED_DIRTY_MODELVIEW | ZUVED_DIRTY_PROJECTION | ZUVED_DIRTY_LIGHT_COLOR | ZUVED_DIRTY_TEXTURING;
    g_dirty.tevUnits = g_dirty.texGenUnits = 0xFF;
    g_dirty.lights = 0xFF;
    GXFlush();

    // 10. Ready.
    OSReport("*** ZuvED Initialized ***\n");
    OSReport("\tSize of TZuvedState: %d bytes\n", static_cast<int>(sizeof(TZuvedState)));
    g_initOK = true;
    zuvedSwapBuffers();
}

void zuvedInit3() {
    zuvedInitTev();
    for (TZuvedTexEnv& env : g_state.texEnv)
        zuvedInitTexEnv(env);
    zuvedInitImmediate();
    zuvedInitTextures();
}

// ---- frame swap ----

void zuvedSwapBuffers() {
    g_bufferSwap = OSGetTime();
    g_vertexBufferMax = std::max(g_vertexBufferMax, g_vertexBufferUsed);
    g_vertexBufferUsed = 0;

    U64 swap;
    {
        InterruptGuard off;
        void* pos = GXGetWriteGatherPipePtr();
        swap = ++g_queuedSwap;
        RenderQ.enqueue({pos, 0, copyXFB, swap});
        if (!BPSet) {
            BPSet = true;
            GXEnableBreakPt(pos);
        }
    }

    GXSetDrawSync(g_drawSync);
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_TRUE);
    GXCopyDisp(copyXFB, GX_TRUE);
    ++g_timeStamp;
    GXFlush();
    g_needGXFlush = false;
    zuvedUpdateBlend();
    zuvedUpdateDepthTest();

    g_drawSync ^= 0x8000;
    copyXFB = copyXFB == g_pFrameBuffer0 ? g_pFrameBuffer1 : g_pFrameBuffer0;

    {
        InterruptGuard off;
        // The flush ran the whole FIFO: this frame's copy is behind the processor.
        framesReached(swap);
        // Each wakeup is a release; the loop only guards against waking for someone else.
        while (RenderQ.count() >= 2 && !g_holdFrames)
            OSSleepThread(&waitingDoneRender);
    }
    if (THPPlayerGetState() == THP_PLAYER_PLAY)
        THPPlayerDrawDone();
    zuvedPurgeTextures();
    zuvedPurgeLists();
    zuvedUpdateMetrics();
}

void zuvedSwapBuffersHard() {
    VISetNextFrameBuffer(copyXFB);
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_TRUE);
    GXCopyDisp(copyXFB, GX_TRUE);
    GXDrawDone();
    GXFlush();
    g_needGXFlush = false;
    zuvedUpdateBlend();
    zuvedUpdateDepthTest();
    ++g_timeStamp;
    VIFlush();
    VIWaitForRetrace();
    copyXFB = copyXFB == g_pFrameBuffer0 ? g_pFrameBuffer1 : g_pFrameBuffer0;
}

void zuvedPostCopy() {
    GXFlush();
    g_needGXFlush = false;
    zuvedUpdateBlend();
    zuvedUpdateDepthTest();
}

U16 zuvedGetDrawSync() {
    return GXReadDrawSync();
}

void zuvedDebugSync(U16) {}

void verifyCallback(U32 level, U32 id, const char* text) {
    static U32 counts[256];
    U32& n = counts[id & 255];
    if (n < 32)
        OSReport("Level %d, Warning %03d: %s\n", static_cast<int>(level), static_cast<int>(id), text);
    if (++n == 32)
        OSReport("-> warning will no longer be displayed\n");
}

bool GL_Init() {
    gGLState = GLState{};
    gGLState.suppARBMultitexture = true;
    gGLState.suppPalettedTexture = true;
    gGLState.suppLockedArrays = true;
    gGLState.suppTexEnvCombine = true;
    gGLState.suppTransposeMatrix = true;
    GLint units = 0;
    zuvedGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    gGLState.maxARBMultitexture = static_cast<U32>(units);
    return true;
}

// ---- metrics ----

void zuvedSetMetric() {
    const PerfRow& row = g_perfInfo[g_metricSlot];
    switch (row.kind) {
    case 0:
        GXSetGPMetric(row.metric, 0);
        break;
    case 1:
        GXSetGPMetric(row.metric, GX_PERF1_NONE);
        break;
    case 2:
        GXSetGPMetric(0, row.metric);
        break;
    default:
        GXSetGPMetric(GX_PERF0_NONE, row.metric);
        break;
    }
}

void zuvedUpdateMetrics() {
    U32 c0 = 0, c1 = 0;
    GXReadGPMetric(&c0, &c1);
    const PerfRow& row = g_perfInfo[g_metricSlot];
    const bool firstIsMetric = row.kind == 0 || row.kind == 1;
    g_metrics[g_metricSlot] += firstIsMetric ? c0 : c1;
    g_metricRefs[g_metricSlot] += firstIsMetric ? c1 : c0;
    ++g_metricFrames[g_metricSlot];
    U32 check = 0, miss = 0, stall = 0;
    GXReadVCacheMetric(&check, &miss, &stall);
    g_vcacheTotals[0] += check;
    g_vcacheTotals[1] += miss;
    g_vcacheTotals[2] += stall;
    g_metricSlot = (g_metricSlot + 1) % 24;
    zuvedSetMetric();
    GXClearGPMetric();
    GXClearVCacheMetric();
}

void zuvedDumpMetrics() {
    OSReport("Metrics\n");
    for (U32 i = 0; i < 24; ++i) {
        const PerfRow& row = g_perfInfo[i];
        if (!row.name)
            continue;
        if (row.kind == 1 || row.kind == 3) {
            const U32 frames = std::max<U32>(g_metricFrames[i], 1);
            OSReport("\t\t%s - %u per frame (%u in %u frames)\n", row.name, static_cast<U32>(g_metrics[i] / frames),
                     static_cast<U32>(g_metrics[i]), g_metricFrames[i]);
        } else {
            const U64 ref = std::max<U64>(g_metricRefs[i], 1);
            OSReport("\t\t%s - %u / %u (%u%%)\n", row.name, static_cast<U32>(g_metrics[i]),
                     static_cast<U32>(g_metricRefs[i]), static_cast<U32>(100 * g_metrics[i] / ref));
        }
    }
}

// ---- host side ----

void zuvedHostShutdown() {
    if (g_initOK)
        GXFlush();
    VISetPreRetraceCallback(nullptr);
    VISetPostRetraceCallback(nullptr);
    GXSetBreakPtCallback(nullptr);
    GXDisableBreakPt();
    zuvedShutdownTextures();
    zuvedShutdownLists();
    zuvedShutdownImmediate();
    if (g_xfbBlock)
        _kioFree(g_xfbBlock);
    if (g_fifoMemory)
        _kioFree(g_fifoMemory);
    g_xfbBlock = g_fifoMemory = nullptr;
    g_pFrameBuffer0 = g_pFrameBuffer1 = copyXFB = dispXFB = nullptr;
    viHostShutdown();
    gxHostReset();
    g_initOK = false;
}

U32 zuvedHostSwapCount() {
    return g_timeStamp;
}

void zuvedHostHoldFrames(bool hold) {
    InterruptGuard off;
    g_holdFrames = hold;
}

U32 zuvedHostQueuedFrames() {
    InterruptGuard off;
    return RenderQ.count();
}
