// The vector pixel pipeline: a covered run of pixels of one triangle row shaded 4 (SSE2) or 8 (AVX2)
// at a time, with exactly the arithmetic of the per-pixel pipeline, so every path gives the same bytes.
// Used for the common state (no fog, no level of detail, 8-bit colour, blend off or blending); the rest
// stays on the per-pixel pipeline.
#pragma once

#include "platform/types.h"
#include "sdk/gx/GXEnum.h"

constexpr U32 GX_EFB_WIDTH = 640;
constexpr U32 GX_EFB_HEIGHT = 528;
// Interpolated attribute slots: 1/w, two colours, eight texture coordinates, eye depth.
constexpr int GX_SLOTS = 34;

// A TEV stage's operation, bias, scale and clamp resolved for the combine.
struct GXTevCalc {
    S32 sign, bias, mul, lo, hi;
    bool half;
};

// One decoded texture level and how to filter it.
struct GXSampler {
    const U8* img;
    S32 w, h;
    U8 wrapS, wrapT;
    bool linear;
};

// The vector pipeline's TEV vectors, four components each: PREV, REG0..2, texture, (unused), one,
// half, (unused), zero, the two rasterised colours, then each stage's constant.
constexpr int GX_SPAN_VEC_TEX = 16;
constexpr int GX_SPAN_VEC_RAS = 40;
constexpr int GX_SPAN_VEC_KONST = 48;
constexpr int GX_SPAN_VECS = GX_SPAN_VEC_KONST + 16 * 4;

// A TEV stage resolved for the vector pipeline. Arguments index the TEV vectors, with the rasterised
// colour's swap and the stage's constant already resolved to their own vectors.
struct GXSpanStage {
    U8 cin[3][4], ain[4];
    S32 konst[4];
    GXTevCalc ccalc, acalc;
    // The combine is (b * c) >> 8: a and d are zero, no bias or scale, the clamp is wide enough.
    bool cProduct, aProduct;
    U8 cout, aout;
    S8 sampler; // texture map, or -1 for an absent texture (white)
    S8 chan;    // rasterised colour 0 or 1, or -1 for zero
    U8 coord;   // texture coordinate; one past the generated ones reads (0, 0)
    U8 texSwap[4];
};

// Everything the vector pipeline needs of a draw, resolved once per draw; read-only while drawing.
struct GXSpanDraw {
    U32 nStages;
    GXSpanStage stage[16];
    S32 vecValue[GX_SPAN_VECS]; // every TEV vector before the first stage
    // The vectors some stage reads before any writes them in a group, set once per triangle; the
    // ones stages write (one bit per vector component, below 40), put back for each group; the
    // rasterised colours the stages read.
    U8 initVecs[GX_SPAN_VECS];
    U32 nInit, rewritten;
    bool usesChan[2];
    U32 nChans, nTexGens;
    GXSampler samplers[8];
    bool alphaTest;
    U8 alphaComp0, alphaRef0, alphaOp, alphaComp1, alphaRef1;
    bool zEnable, zEarly, zUpdate;
    U8 zFunc;
    U8 blend; // 0 write, 1 blend with the factors, 2 source alpha over
    U8 blendSrc, blendDst;
    U32 keepMask, forceAlpha;
    U32* color;
    U32* z;
};

// One triangle's interpolation set-up: slots in layout order (1/w first), padded to whole vectors.
struct GXSpanTri {
    F32 invArea;
    F64 invAreaD, z0, dz1, dz2;
    S32 slots;
    const F32* base;
    const F32* c1;
    const F32* c2;
};

// A covered run of pixels of one triangle row: from x on, count pixels, where the weights of
// vertices 1 and 2 are w1 and w2.
struct GXSpanRow {
    S32 y, x, count, w1, w2;
};

// Shades the runs of one triangle, whose weights step by ex1 and ex2 per pixel. Returns the pixels
// written.
using GXSpanFn = U64 (*)(const GXSpanDraw& d, const GXSpanTri& t, const GXSpanRow* rows, S32 nRows, S32 ex1, S32 ex2);

U64 gxShadeSpanSse2(const GXSpanDraw& d, const GXSpanTri& t, const GXSpanRow* rows, S32 nRows, S32 ex1, S32 ex2);
U64 gxShadeSpanAvx2(const GXSpanDraw& d, const GXSpanTri& t, const GXSpanRow* rows, S32 nRows, S32 ex1, S32 ex2);

// The widest vector pipeline this CPU runs (AVX2 unless BRASK_GX_NO_AVX2=1), null when the vector
// paths are off (BRASK_GX_SCALAR=1).
GXSpanFn gxSpanShader();

namespace {

// A depth or alpha comparison of plain values (a bool) or of vector lanes (a mask of 0 or -1 per
// lane). Internal to each file that uses it, so that the copy compiled for AVX2 is never shared.
template <typename T> inline auto gxCompare(U32 func, const T& a, const T& b) {
    switch (func) {
    case GX_NEVER:
        return a != a;
    case GX_LESS:
        return a < b;
    case GX_EQUAL:
        return a == b;
    case GX_LEQUAL:
        return a <= b;
    case GX_GREATER:
        return a > b;
    case GX_NEQUAL:
        return a != b;
    case GX_GEQUAL:
        return a >= b;
    default:
        return a == a;
    }
}

} // namespace
