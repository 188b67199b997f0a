// The vector pixel pipeline, written once over N lanes and compiled per instruction set (GXSpan.cpp
// for SSE2, GXSpanAvx2.cpp for AVX2). Every operation is the one the per-pixel pipeline performs, in
// the same order and precision: integer arithmetic is exact, and single and double precision
// operations round the same in every lane, so the lanes give the per-pixel bytes.
//
// Only for those two files: everything here has internal linkage and calls no library template, so
// no code compiled for AVX2 can be shared with the rest of the program.
#pragma once

#include "sdk/gx/GXEnum.h"
#include "sdk/gx/GXSpan.h"

#include <cstring>
#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#define GX_LANES_INLINE __attribute__((always_inline)) inline

template <int N> struct Lanes {
    typedef S32 vi __attribute__((vector_size(N * 4)));
    typedef U32 vu __attribute__((vector_size(N * 4)));
    typedef U16 vh __attribute__((vector_size(N * 4))); // two halves per 32-bit lane
    typedef F32 vf __attribute__((vector_size(N * 4)));
};

// One bit per lane of a mask whose lanes are 0 or -1.
template <int N> GX_LANES_INLINE U32 laneBits(const typename Lanes<N>::vi& m) {
#if defined(__AVX2__)
    if constexpr (N == 8)
        return static_cast<U32>(_mm256_movemask_ps(reinterpret_cast<__m256>(m)));
#endif
#if defined(__SSE2__)
    if constexpr (N == 4)
        return static_cast<U32>(_mm_movemask_ps(reinterpret_cast<__m128>(m)));
#endif
    U32 bits = 0;
    for (int k = 0; k < N; ++k)
        bits |= (m[k] != 0 ? 1u : 0u) << k;
    return bits;
}

template <int N> GX_LANES_INLINE typename Lanes<N>::vi clampLanes(const typename Lanes<N>::vi& v, S32 lo, S32 hi) {
    typename Lanes<N>::vi r = v < lo ? lo : v;
    return r > hi ? hi : r;
}

// a * b for lanes holding values below 2^16 whose product stays below 2^16 (16-bit multiplies).
template <int N>
GX_LANES_INLINE typename Lanes<N>::vi mulSmall(const typename Lanes<N>::vi& a, const typename Lanes<N>::vi& b) {
    using L = Lanes<N>;
    return (typename L::vi)((typename L::vh)a * (typename L::vh)b);
}

// d +- lerp(a, b, c) + bias, scaled and clamped: the TEV combine.
template <int N>
GX_LANES_INLINE typename Lanes<N>::vi tevCombineLanes(typename Lanes<N>::vi a, typename Lanes<N>::vi b,
                                                      typename Lanes<N>::vi c, const typename Lanes<N>::vi& d,
                                                      const GXTevCalc& k) {
    using vi = typename Lanes<N>::vi;
    using vu = typename Lanes<N>::vu;
    a &= 255, b &= 255, c &= 255;
    const vi cf = c + (c >> 7);
    const vi lerp = (mulSmall<N>(a, 256 - cf) + mulSmall<N>(b, cf)) >> 8;
    vi v = (k.sign < 0 ? d - lerp : d + lerp) + k.bias;
    if (k.half)
        v = (v + (vi)((vu)v >> 31)) >> 1; // division by two towards zero
    else if (k.mul == 2)
        v = (vi)((vu)v << 1);
    else if (k.mul == 4)
        v = (vi)((vu)v << 2);
    return clampLanes<N>(v, k.lo, k.hi);
}

// A colour component 0..255 from an interpolated value; NaN and overflow give 0 or 255. Clamping to
// 0..254.5 first gives the per-pixel results: (int)(v + 0.5) inside, 0 and 255 at the ends.
template <int N> GX_LANES_INLINE typename Lanes<N>::vi toColorLanes(const typename Lanes<N>::vf& v) {
    using vf = typename Lanes<N>::vf;
    const vf low = v > 0.0f ? v : 0.0f; // also for NaN
    const vf c = low < 254.5f ? low : 254.5f;
    return __builtin_convertvector(c + 0.5f, typename Lanes<N>::vi);
}

// The TEV combine with a and d zero, no bias or scale and a clamp no narrower than 0..255:
// lerp(0, b, c) = (b * c') >> 8, which never leaves 0..255.
template <int N>
GX_LANES_INLINE typename Lanes<N>::vi tevProductLanes(typename Lanes<N>::vi b, typename Lanes<N>::vi c) {
    using vi = typename Lanes<N>::vi;
    b &= 255, c &= 255;
    const vi cf = c + (c >> 7);
    return mulSmall<N>(b, cf) >> 8;
}

// floor() of values already clamped to the S32 range.
template <int N> GX_LANES_INLINE typename Lanes<N>::vi floorLanes(const typename Lanes<N>::vf& v) {
    using L = Lanes<N>;
    const typename L::vi t = __builtin_convertvector(v, typename L::vi);
    return __builtin_convertvector(t, typename L::vf) > v ? t - 1 : t;
}

template <int N> GX_LANES_INLINE typename Lanes<N>::vf clampLanesF(const typename Lanes<N>::vf& v, F32 lo, F32 hi) {
    typename Lanes<N>::vf r = v < lo ? lo : v;
    return hi < r ? hi : r;
}

inline S32 wrapOne(S32 i, S32 size, U8 mode) {
    if (mode == GX_REPEAT) {
        const S32 m = i % size;
        return m < 0 ? m + size : m;
    }
    if (mode == GX_MIRROR) {
        const S32 period = size * 2;
        S32 m = i % period;
        if (m < 0)
            m += period;
        return m < size ? m : period - 1 - m;
    }
    return i < 0 ? 0 : i > size - 1 ? size - 1 : i;
}

template <int N> GX_LANES_INLINE typename Lanes<N>::vi wrapLanes(const typename Lanes<N>::vi& i, S32 size, U8 mode) {
    if (mode == GX_REPEAT && (size & (size - 1)) == 0)
        return i & (size - 1);
    if (mode != GX_REPEAT && mode != GX_MIRROR)
        return clampLanes<N>(i, 0, size - 1);
    typename Lanes<N>::vi r;
    for (int k = 0; k < N; ++k)
        r[k] = wrapOne(i[k], size, mode);
    return r;
}

// Texels at wrapped coordinates (always inside the image, so no lane reads outside it).
template <int N>
GX_LANES_INLINE typename Lanes<N>::vu fetchLanes(const GXSampler& m, const typename Lanes<N>::vi& x,
                                                 const typename Lanes<N>::vi& y) {
    using vu = typename Lanes<N>::vu;
    const typename Lanes<N>::vi at = y * m.w + x;
#if defined(__AVX2__)
    if constexpr (N == 8)
        return reinterpret_cast<vu>(
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(m.img), reinterpret_cast<__m256i>(at), 4));
#endif
    vu r;
    for (int k = 0; k < N; ++k) {
        U32 v;
        std::memcpy(&v, m.img + static_cast<size_t>(static_cast<U32>(at[k])) * 4, 4);
        r[k] = v;
    }
    return r;
}

// Per channel (a * (256 - f) + b * f) >> 8 of packed RGBA texels, two channels per 32-bit lane.
template <int N>
GX_LANES_INLINE typename Lanes<N>::vu lerpTexels(const typename Lanes<N>::vu& a, const typename Lanes<N>::vu& b,
                                                 const typename Lanes<N>::vu& f) {
    using L = Lanes<N>;
    using vh = typename L::vh;
    using vu = typename L::vu;
    const vh fb = (vh)(f | (f << 16)), fa = (vh)((256 - f) | ((256 - f) << 16));
    const vu rb = (vu)((((vh)(a & 0x00FF00FFu)) * fa + ((vh)(b & 0x00FF00FFu)) * fb) >> 8);
    const vu ga = (vu)((((vh)((a >> 8) & 0x00FF00FFu)) * fa + ((vh)((b >> 8) & 0x00FF00FFu)) * fb) >> 8);
    return rb | (ga << 8);
}

template <int N>
GX_LANES_INLINE typename Lanes<N>::vu sampleLanes(const GXSampler& m, const typename Lanes<N>::vf& s,
                                                  const typename Lanes<N>::vf& t) {
    using L = Lanes<N>;
    using vi = typename L::vi;
    using vu = typename L::vu;
    const F32 limit = 4194304.0f;
    const F32 w = static_cast<F32>(m.w), h = static_cast<F32>(m.h);
    if (!m.linear) {
        const vi x = wrapLanes<N>(floorLanes<N>(clampLanesF<N>(s * w, -limit, limit)), m.w, m.wrapS);
        const vi y = wrapLanes<N>(floorLanes<N>(clampLanesF<N>(t * h, -limit, limit)), m.h, m.wrapT);
        return fetchLanes<N>(m, x, y);
    }
    const vi u = floorLanes<N>(clampLanesF<N>(s * w * 256.0f - 128.0f, -limit * 256, limit * 256));
    const vi v = floorLanes<N>(clampLanesF<N>(t * h * 256.0f - 128.0f, -limit * 256, limit * 256));
    const vi x0 = wrapLanes<N>(u >> 8, m.w, m.wrapS), x1 = wrapLanes<N>((u >> 8) + 1, m.w, m.wrapS);
    const vi y0 = wrapLanes<N>(v >> 8, m.h, m.wrapT), y1 = wrapLanes<N>((v >> 8) + 1, m.h, m.wrapT);
    const vu fu = (vu)(u & 255), fv = (vu)(v & 255);
    const vu top = lerpTexels<N>(fetchLanes<N>(m, x0, y0), fetchLanes<N>(m, x1, y0), fu);
    const vu bottom = lerpTexels<N>(fetchLanes<N>(m, x0, y1), fetchLanes<N>(m, x1, y1), fu);
    return lerpTexels<N>(top, bottom, fv);
}

template <int N>
GX_LANES_INLINE typename Lanes<N>::vi blendFactorLanes(U8 f, const typename Lanes<N>::vi* src,
                                                       const typename Lanes<N>::vi* dst, int comp, bool isSrc) {
    using vi = typename Lanes<N>::vi;
    switch (f) {
    case GX_BL_ZERO:
        return vi{};
    case GX_BL_ONE:
        return vi{} + 255;
    case GX_BL_SRCCLR:
        return isSrc ? dst[comp] : src[comp];
    case GX_BL_INVSRCCLR:
        return 255 - (isSrc ? dst[comp] : src[comp]);
    case GX_BL_SRCALPHA:
        return src[3];
    case GX_BL_INVSRCALPHA:
        return 255 - src[3];
    case GX_BL_DSTALPHA:
        return dst[3];
    default:
        return 255 - dst[3];
    }
}

// x / 255, exact for 0 <= x < 65535; above that both are past 255, where the callers clamp.
template <int N> GX_LANES_INLINE typename Lanes<N>::vi div255(const typename Lanes<N>::vi& x) {
    return (x + 1 + (x >> 8)) >> 8;
}

template <int N> GX_LANES_INLINE void loadLanes(const U32* p, S32 n, typename Lanes<N>::vu& out) {
    if (n >= N)
        std::memcpy(&out, p, sizeof(out));
    else {
        out = typename Lanes<N>::vu{};
        std::memcpy(&out, p, static_cast<size_t>(n) * 4);
    }
}

template <int N> GX_LANES_INLINE void storeLanes(U32* p, S32 n, const typename Lanes<N>::vu& v) {
    if (n >= N)
        std::memcpy(p, &v, sizeof(v));
    else
        std::memcpy(p, &v, static_cast<size_t>(n) * 4);
}

// Depth from the weights as the per-pixel pipeline computes it, z0 + w1 / area * dz1 + w2 / area * dz2
// in double precision, clamped to 0..0xFFFFFF and truncated; four lanes at a time.
GX_LANES_INLINE void depthQuarter(const S32* w1, const S32* w2, const GXSpanTri& t, S32* out) {
    typedef S32 v4i __attribute__((vector_size(16)));
    typedef F64 v4d __attribute__((vector_size(32)));
    v4i a, b;
    std::memcpy(&a, w1, sizeof(a));
    std::memcpy(&b, w2, sizeof(b));
    const v4d z = t.z0 + __builtin_convertvector(a, v4d) * t.invAreaD * t.dz1 +
                  __builtin_convertvector(b, v4d) * t.invAreaD * t.dz2;
    const v4d zc = static_cast<F64>(0xFFFFFF) < z ? static_cast<F64>(0xFFFFFF) : z;
    const v4d zs = z > 0.0 ? zc : 0.0; // also for NaN
    const v4i r = __builtin_convertvector(zs, v4i);
    std::memcpy(out, &r, sizeof(r));
}

// Shades the covered runs of one triangle. A run of N pixels or more goes N at a time with plain
// vector loads and stores; the short ends of runs (all of a small triangle) are packed N to a group
// across rows, with per-lane loads and stores. Each pixel of a triangle is its own: no two lanes
// share a pixel and the order does not change any result.
template <int N>
U64 shadeSpanLanes(const GXSpanDraw& d, const GXSpanTri& t, const GXSpanRow* rows, S32 nRows, S32 ex1, S32 ex2) {
    using L = Lanes<N>;
    using vi = typename L::vi;
    using vu = typename L::vu;
    using vf = typename L::vf;
    vu lane;
    for (int k = 0; k < N; ++k)
        lane[k] = static_cast<U32>(k);
    const U32 colorSlot = 1, texSlot = 1 + d.nChans * 4;
    vi vec[GX_SPAN_VECS];
    for (U32 i = 0; i < d.nInit; ++i)
        vec[d.initVecs[i]] = vi{} + d.vecValue[d.initVecs[i]];
    vf base[GX_SLOTS], c1[GX_SLOTS], c2[GX_SLOTS];
    for (S32 k = 0; k < t.slots; ++k) {
        base[k] = vf{} + t.base[k];
        c1[k] = vf{} + t.c1[k];
        c2[k] = vf{} + t.c2[k];
    }
    U64 written = 0;

    // One group of `count` pixels (1..N): at frame-buffer offset `run` on when contiguous, else at
    // the offsets `at`; weights w1, w2 per lane.
    const auto shade = [&](bool contiguous, size_t run, const S32* at, S32 count, const vi& w1, const vi& w2)
        __attribute__((always_inline)) {
        vi live = (vi)lane < count;
        const auto load = [&](const U32* buf, vu& out) __attribute__((always_inline)) {
            if (contiguous) {
                loadLanes<N>(buf + run, count, out);
                return;
            }
            out = vu{};
            for (S32 k = 0; k < count; ++k)
                out[k] = buf[at[k]];
        };
        const auto store = [&](U32* buf, const vu& v) __attribute__((always_inline)) {
            if (contiguous) {
                storeLanes<N>(buf + run, count, v);
                return;
            }
            for (S32 k = 0; k < count; ++k)
                buf[at[k]] = v[k];
        };

        vu oldZ{}, newZ{};
        if (d.zEnable) {
            for (int q = 0; q < N; q += 4)
                depthQuarter(reinterpret_cast<const S32*>(&w1) + q, reinterpret_cast<const S32*>(&w2) + q, t,
                             reinterpret_cast<S32*>(&newZ) + q);
            load(d.z, oldZ);
            if (d.zEarly) {
                live &= gxCompare(d.zFunc, newZ, oldZ);
                if (d.zUpdate)
                    store(d.z, live ? newZ : oldZ);
            }
        }
        if (!laneBits<N>(live))
            return;

        const vf l1 = __builtin_convertvector(w1, vf) * t.invArea, l2 = __builtin_convertvector(w2, vf) * t.invArea;
        vf vals[GX_SLOTS];
        for (S32 k = 0; k < t.slots; ++k)
            vals[k] = base[k] + l1 * c1[k] + l2 * c2[k];
        const vf w = 1.0f / vals[0];
        for (U32 c = 0; c < d.nChans; ++c)
            if (d.usesChan[c])
                for (int k = 0; k < 4; ++k)
                    vec[GX_SPAN_VEC_RAS + c * 4 + k] = toColorLanes<N>(vals[colorSlot + c * 4 + k] * w);
        for (U32 bits = d.rewritten; bits; bits &= bits - 1) {
            const int k = __builtin_ctz(bits);
            vec[k] = vi{} + d.vecValue[k];
        }
        U8 last = 0, lastA = 0;
        for (U32 s = 0; s < d.nStages; ++s) {
            const GXSpanStage& st = d.stage[s];
            if (st.sampler >= 0) {
                vf sc{}, tc{};
                if (st.coord < d.nTexGens) {
                    const vf* tx = vals + texSlot + st.coord * 3;
                    const vi nonzero = tx[2] != 0.0f;
                    const vf q = nonzero ? tx[2] : 1.0f;
                    sc = nonzero ? tx[0] / q : 0.0f;
                    tc = nonzero ? tx[1] / q : 0.0f;
                }
                const vf absS = sc < 0.0f ? -sc : sc, absT = tc < 0.0f ? -tc : tc;
                const vi finite = (absS <= 3.40282347e38f) & (absT <= 3.40282347e38f);
                sc = finite ? sc : 0.0f;
                tc = finite ? tc : 0.0f;
                const vu texel = sampleLanes<N>(d.samplers[st.sampler], sc, tc);
                for (int k = 0; k < 4; ++k)
                    vec[GX_SPAN_VEC_TEX + k] = (vi)((texel >> (8 * st.texSwap[k])) & 255u);
            } else {
                for (int k = 0; k < 4; ++k)
                    vec[GX_SPAN_VEC_TEX + k] = vi{} + 255;
            }
            vi outC[3];
            for (int k = 0; k < 3; ++k) {
                const U8* in = st.cin[k];
                outC[k] = st.cProduct ? tevProductLanes<N>(vec[in[1]], vec[in[2]])
                                      : tevCombineLanes<N>(vec[in[0]], vec[in[1]], vec[in[2]], vec[in[3]], st.ccalc);
            }
            const vi outA = st.aProduct ? tevProductLanes<N>(vec[st.ain[1]], vec[st.ain[2]])
                                        : tevCombineLanes<N>(vec[st.ain[0]], vec[st.ain[1]], vec[st.ain[2]],
                                                             vec[st.ain[3]], st.acalc);
            for (int k = 0; k < 3; ++k)
                vec[st.cout * 4 + k] = outC[k];
            vec[st.aout * 4 + 3] = outA;
            last = st.cout;
            lastA = st.aout;
        }
        vi color[4];
        for (int k = 0; k < 3; ++k)
            color[k] = clampLanes<N>(vec[last * 4 + k], 0, 255);
        color[3] = clampLanes<N>(vec[lastA * 4 + 3], 0, 255);

        if (d.alphaTest) {
            const vi a0 = gxCompare(d.alphaComp0, color[3], vi{} + d.alphaRef0);
            const vi a1 = gxCompare(d.alphaComp1, color[3], vi{} + d.alphaRef1);
            switch (d.alphaOp) {
            case GX_AOP_AND:
                live &= a0 & a1;
                break;
            case GX_AOP_OR:
                live &= a0 | a1;
                break;
            case GX_AOP_XOR:
                live &= a0 ^ a1;
                break;
            default:
                live &= ~(a0 ^ a1);
                break;
            }
        }
        if (d.zEnable && !d.zEarly) {
            live &= gxCompare(d.zFunc, newZ, oldZ);
            if (d.zUpdate)
                store(d.z, live ? newZ : oldZ);
        }

        vu old;
        load(d.color, old);
        vi out[4];
        if (d.blend == 0) {
            for (int k = 0; k < 4; ++k)
                out[k] = color[k];
        } else {
            vi dst[4];
            for (int k = 0; k < 3; ++k)
                dst[k] = (vi)((old >> (8 * k)) & 255u);
            dst[3] = d.forceAlpha ? vi{} + 255 : (vi)(old >> 24);
            if (d.blend == 2) {
                const vi sa = color[3], da = 255 - sa;
                for (int k = 0; k < 4; ++k)
                    out[k] = div255<N>(mulSmall<N>(color[k], sa) + mulSmall<N>(dst[k], da) + 127);
            } else {
                for (int k = 0; k < 4; ++k) {
                    const vi sf = blendFactorLanes<N>(d.blendSrc, color, dst, k, true);
                    const vi df = blendFactorLanes<N>(d.blendDst, color, dst, k, false);
                    const vi o = div255<N>(mulSmall<N>(color[k], sf) + mulSmall<N>(dst[k], df) + 127);
                    out[k] = o > 255 ? 255 : o;
                }
            }
        }
        const vu px = (vu)out[0] | ((vu)out[1] << 8) | ((vu)out[2] << 16) | ((vu)out[3] << 24);
        const vu result = (old & d.keepMask) | (px & ~d.keepMask) | d.forceAlpha;
        store(d.color, live ? result : old);
        written += static_cast<U64>(__builtin_popcount(laneBits<N>(live)));
    };

    // Weights in wrapping arithmetic: exact wherever a pixel is covered (0 <= w <= area < 2^31).
    S32 at[N];
    vu w1p{}, w2p{};
    S32 packed = 0;
    for (S32 r = 0; r < nRows; ++r) {
        const GXSpanRow& row = rows[r];
        const size_t rowAt = static_cast<size_t>(row.y) * GX_EFB_WIDTH;
        vu w1u = static_cast<U32>(row.w1) + lane * static_cast<U32>(ex1);
        vu w2u = static_cast<U32>(row.w2) + lane * static_cast<U32>(ex2);
        const U32 step1 = static_cast<U32>(ex1) * N, step2 = static_cast<U32>(ex2) * N;
        S32 i = 0;
        for (; i + N <= row.count; i += N, w1u += step1, w2u += step2)
            shade(true, rowAt + static_cast<size_t>(row.x + i), nullptr, N, (vi)w1u, (vi)w2u);
        for (S32 k = 0; i < row.count; ++i, ++k) {
            at[packed] = static_cast<S32>(rowAt) + row.x + i;
            w1p[packed] = w1u[k];
            w2p[packed] = w2u[k];
            if (++packed == N) {
                shade(false, 0, at, N, (vi)w1p, (vi)w2p);
                packed = 0;
            }
        }
    }
    if (packed)
        shade(false, 0, at, packed, (vi)w1p, (vi)w2p);
    return written;
}

#undef GX_LANES_INLINE

} // namespace
