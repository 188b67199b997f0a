// The software graphics processor: register state, command decoding, vertex transform and lighting,
// rasterisation, texturing, the TEV combiner and the pixel pipeline. Internal to the gx library.
#pragma once

#include <atomic>

#include "sdk/gx/GXCommand.h"
#include "sdk/gx/GXHost.h"
#include "sdk/gx/GXHostMemory.h"
#include "sdk/gx/GXSpan.h"
#include "sdk/gx/GXTypes.h"
#include "sdk/gx/GXVertexPlan.h"
#include "sdk/gx/GXWorkers.h"

#include <functional>
#include <unordered_map>
#include <vector>

constexpr U32 GX_ZMAX = 0xFFFFFF;
constexpr U32 GX_TMEM_SIZE = 1u << 20;

struct GXAttrFmtReg {
    U8 cnt, type, frac;
};

struct GXLightReg {
    F32 k[3], a[3];
    U8 color[4];
    F32 pos[3], dir[3];
};

struct GXChanCtrlReg {
    U8 enable, ambSrc, matSrc, lightMask, diffFn, attnFn;
};

struct GXTevStageReg {
    U8 c[4], cop, cbias, cscale, cclamp, cout;
    U8 a[4], aop, abias, ascale, aclamp, aout;
    U8 rasSwap, texSwap;
    U8 kcsel, kasel;
    U8 coord, map, chan;
};

struct GXTexMapReg {
    const U8* image;
    U16 width, height;
    U8 format;
    U8 wrapS, wrapT, minFilter, magFilter;
    F32 minLod, maxLod, lodBias;
    U32 tlutAddr;
    U8 tlutFmt;
};

struct GXTexGenReg {
    U8 func, src, normalize, postMtx;
};

struct GXRegs {
    U8 vcd[GX_VA_MAX_ATTR];
    GXAttrFmtReg vat[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
    const U8* arrayBase[GX_VA_MAX_ATTR];
    U8 arrayStride[GX_VA_MAX_ATTR];
    GXTexGenReg texGen[8];
    U8 cull;
    U8 nTexGens, nChans, nTevs;
    GXLightReg lights[8];
    U8 chanAmb[2][4], chanMat[2][4];
    GXChanCtrlReg chanCtrl[4]; // colour 0, colour 1, alpha 0, alpha 1
    U8 fogType;
    F32 fogStart, fogEnd, fogNear, fogFar;
    U8 fogColor[4];
    U8 blendType, blendSrc, blendDst, logicOp, colorUpdate, alphaUpdate, dither;
    U8 zEnable, zFunc, zUpdate;
    U8 alphaComp0, alphaRef0, alphaOp, alphaComp1, alphaRef1;
    GXTevStageReg tev[16];
    U8 swapTable[4][4];
    U8 kcolor[4][4];
    S16 tevReg[4][4];
    GXTexMapReg maps[8];
    F32 posMem[64][4];
    F32 nrmMem[32][3];
    F32 postMem[64][4];
    U8 curPosMtx;
    U8 curTexMtx[8];
    U8 projType;
    F32 proj[6];
    F32 viewport[6];
    S32 scissor[4];
    S32 scissorOffset[2];
    F32 zScale, zOffset;
    U8 zBeforeTex;
    U8 pixelFmt;
    U8 clearColor[4];
    U32 clearZ;
    U16 dispSrc[4], dispDst[2];
    F32 yScale;
    U16 texSrc[4], texDst[2];
    U8 texCopyFmt, texCopyMip;
    U16 drawSync;
    U8 lineWidth, pointSize;
};

// A vertex after transform and lighting, in clip space.
struct GXVertex {
    F32 clip[4];
    F32 eyeZ;
    F32 color[2][4];
    F32 tex[8][3];
};

// Interpolated attribute slots of a vertex on screen (1/w, colours, texture coordinates, eye depth),
// the subset a draw uses, and a vertex after the viewport transform.
struct GXLayout {
    int idx[GX_SLOTS];
    int src[GX_SLOTS]; // the attribute of GXVertex, as a float index, each slot interpolates
    int n = 0;
};
struct GXScreenVertex {
    S64 X, Y; // 1/16 pixel
    F32 sx, sy;
    F64 z;
    F32 slot[GX_SLOTS];
};

struct GXDecodedTexture {
    U32 levels = 0;
    GXHostVector<U16> width, height;
    GXHostVector<GXHostVector<U8>> rgba;
};

class GXProcessor {
public:
    GXProcessor();
    void reset();

    // Executes complete commands of [p, p + n) and returns the bytes consumed. In the FIFO an
    // incomplete command waits for more bytes; in a display list it ends the list.
    U32 execute(const U8* p, U32 n, bool fromFifo, int depth = 0);

    void readEfb(std::vector<U8>& rgba) const;
    U32 peekColor(U32 x, U32 y) const;
    U32 peekZ(U32 x, U32 y) const { return m_z[y * GX_EFB_WIDTH + x]; }
    void invalidateTextures() { m_texCache.clear(); }

    GXRegs regs;
    GXHostStats stats{};
    // Fired at a FIFO position by the owner of the FIFO; null while disarmed. Set and cleared
    // from retrace handlers too, which run on the real-time retrace thread: one atomic, so a
    // position armed there while the processor fires the old one is never lost.
    std::atomic<const U8*> breakPt{nullptr};
    // Disarms the break point when it is at `at`: true when this call took it.
    bool takeBreakPt(const U8* at);
    void (*breakPtHook)() = nullptr;
    void (*drawSyncHook)(U16 token) = nullptr;
    // The last draw-sync token reached, for readers on other threads (the real-time retrace).
    std::atomic<U16> drawSyncReached{0};
    bool displayCopied = false;
    bool drawDonePending = false;

private:
    bool applyState(U8 reg, GXCmdReader& r);
    void draw(U8 prim, U8 fmt, U32 count, const U8* data);

    // The state a draw's rasterisation reads, resolved once: TEV plan, attribute layout, textures,
    // samplers and the pixel pipeline.
    void prepareDraw();
    // Vertices [begin, end) of data: clip outcode and, when inside, screen form at first + i.
    void transformVertices(const GXVertexPlan& plan, const U8* data, size_t first, U32 begin, U32 end);
    // The triangles of a draw whose vertices are at m_asm.first on in m_screen.
    void assemble(U8 prim, U32 count);
    void drawTriangle(size_t i0, size_t i1, size_t i2);
    // A band of rows rasterised by one worker, with its own pixel count.
    struct Band {
        S32 y0, y1;
        U64 pixels;
    };
    // Without a band: the whole frame, counting the triangle and its pixels in stats.
    void rasterTriangle(const GXScreenVertex& a, const GXScreenVertex& b, const GXScreenVertex& c,
                        Band* band = nullptr);
    void emitTriangle(const GXScreenVertex& a, const GXScreenVertex& b, const GXScreenVertex& c, bool copy);
    void drawLine(const GXVertex& a, const GXVertex& b);
    void drawPoint(const GXVertex& a);

    const GXDecodedTexture* texture(U32 map, U32 level);
    void sample(U32 map, F32 s, F32 t, F32 lod, U8 out[4]);

    void copyDisplay(U8* dest, bool clear);
    void copyTexture(U8* dest, bool clear);
    void clearRect(const U16 rect[4]);
    void forRows(U32 n, const std::function<void(U32, U32)>& part);

    struct Fragment;
    void shadeAndWrite(Fragment& f);
    void tevShade(const Fragment& f, S32 color[4]);
    bool alphaPasses(S32 alpha) const;
    template <int kBlend, bool kAlpha, bool kLateZ> void shadeFast(Fragment& f);
    void choosePipeline();
    void planTev();
    void planSpan();

    // TEV inputs resolved once per draw: each argument of each component is an index into the
    // flat vectors (PREV, REG0..2, texture, rasterised, one, half, konst, zero; four components each).
    struct TevPlan {
        U8 cin[3][4], ain[4];
        S32 konst[4];
        GXTevCalc ccalc, acalc;
        U8 map, coord, chan;
    };
    TevPlan m_plan[16];
    S32 m_vecInit[10][4]{}; // TEV vectors before the first stage
    // The pixel pipeline of the current draw and its write masks.
    void (GXProcessor::*m_shade)(Fragment&) = &GXProcessor::shadeAndWrite;
    U32 m_keepMask = 0, m_forceAlpha = 0;

    GXHostVector<U32> m_color; // RGBA bytes per pixel
    GXHostVector<U32> m_z;
    GXHostVector<U8> m_tmem;
    U32 m_tlutGen = 0;
    GXHostVector<GXVertex> m_verts; // of lines and points
    // Per draw: the slots in use, and each vertex's clip outcode and, when inside, its screen form.
    GXLayout m_layout;
    GXHostVector<U32> m_outcodes;
    GXHostVector<GXScreenVertex> m_screen;
    GXVertexPlan m_plans[GX_MAX_VTXFMT];
    // The draw being assembled: a clipped triangle transforms its vertices again from the data.
    struct Assembly {
        const GXVertexPlan* plan;
        const U8* data;
        size_t first;
    };
    Assembly m_asm{};

    struct TexKey {
        const U8* image;
        U32 w, h, fmt, tlutAddr, tlutFmt, tlutGen;
        bool operator==(const TexKey&) const = default;
    };
    struct TexKeyHash {
        size_t operator()(const TexKey& k) const;
    };
    std::unordered_map<TexKey, GXDecodedTexture, TexKeyHash, std::equal_to<TexKey>,
                       GXHostAllocator<std::pair<const TexKey, GXDecodedTexture>>>
        m_texCache;
    const GXDecodedTexture* m_mapTex[8] = {};
    GXSampler m_sampler[8] = {};
    // Triangles kept for the worker pool in submission order, as indices into m_screen. Draws
    // collect until a command other than a triangle draw, or the end of the stream, flushes them:
    // nothing that rasterisation reads can change in between.
    struct BinnedTri {
        U32 v[3];
    };
    // Triangle draws kept with the worker pool: their vertices are transformed (on the workers) and
    // their triangles set up when the batch is flushed, with the same state as when they came.
    struct PendingDraw {
        U8 prim, fmt;
        U32 count;
        const U8* data;
        size_t first;
    };
    GXHostVector<PendingDraw> m_pending;
    void setupPending();
    void flushBinned();
    bool m_binning = false;
    bool m_simd = true; // vector paths allowed in this draw
    GXHostVector<BinnedTri> m_tris;
    GXHostVector<GXHostVector<U32>> m_bandTris; // per band of rows, the triangles touching it
    U64 m_binnedArea = 0;
    GXWorkers m_workers;
    void planSamplers();
    // The vector pipeline for this draw, null when the draw's state needs the per-pixel one.
    GXSpanDraw m_span{};
    GXSpanFn m_spanFn = nullptr;
    bool m_needLod = false; // a map of the draw is mipmapped: level of detail per pixel
};

GXProcessor& gxProcessor();

// BRASK_GX_SCALAR=1 turns off the vector paths (they must give the same bytes).
bool gxScalarOnly();
// Rasteriser threads: BRASK_GX_THREADS, else --gx-threads, else all cores but one (at least 1).
unsigned gxThreadCount();
