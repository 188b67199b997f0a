// Clipping, rasterisation and the pixel pipeline (texturing, TEV, alpha compare, depth, fog, blending)
// of the software processor. Positions snap to 1/16 pixel and coverage uses exact integer edge
// functions with a top-left rule; attributes are interpolated perspective-correctly from the same
// integer weights, so the same stream always gives the same pixels.
#include "sdk/gx/GXProcessor.h"

#include "sdk/gx/GXTexture.h"
#include "sdk/os/hostConfig.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

// Turns pending draws into pixels in the colour and depth arrays, then copies or clears rectangles
// of those arrays. flushBinned hands pending draws to setupPending, which calls prepareDraw to
// condense the registers into plans, transforms the vertices on workers and bins the assembled
// triangles by rows. rasterTriangle then walks the covered runs and passes them to the vector
// pipeline in m_spanFn or, pixel by pixel, to the function in m_shade. drawLine and drawPoint use
// the same plans but go straight to shadeAndWrite. The plans are shared and read-only while bands
// are drawn, so prepareDraw must run again after a register change and before the next vertices or
// pixels.
static_assert(std::endian::native == std::endian::little,
              "frame-buffer words are packed R | G << 8 | B << 16 | A << 24");

namespace {

// Screen positions are integers in these units, so pixel n spans 16n to 16n + 15 and its centre
// lies at 16n + 8, which is why kSub / 2 appears in the bounds and edge set-up.
constexpr int kSub = 16;      // sub-pixel steps per pixel
// x and y are clipped only beyond 16 times w. A triangle that merely overlaps the screen edge is
// left whole, and the pixel bounds in rasterTriangle cut it instead.
constexpr F32 kGuard = 16.0f; // guard band in units of w
// Lets lerpVertex treat a vertex as a flat array of floats, so a field added to GXVertex is
// clipped along with the rest as long as it is made of F32.
constexpr int kAttrCount = sizeof(GXVertex) / sizeof(F32);
static_assert(sizeof(GXVertex) == kAttrCount * sizeof(F32), "GXVertex must be a plain float record");

// Interpolated attribute slots: 0 holds 1/w, the rest hold attribute/w.
constexpr int kSlotInvW = 0;
// Channel c, component i is at 1 + c * 4 + i, so the alpha of channel 1 is slot 8 and the texture
// slots can start at 9.
constexpr int kSlotColor = 1; // 2 channels x 4
// Coordinate t starts at 9 + t * 3 and stores s, t, q in that order. Coordinate 7 ends at slot 32,
// just before the eye distance at 33.
constexpr int kSlotTex = 9;   // 8 coordinates x 3
constexpr int kSlotEyeZ = 33;
constexpr int kSlots = GX_SLOTS;
using Layout = GXLayout;
using ScreenVertex = GXScreenVertex;

// Signed distance to a clip plane, zero or positive inside. It is linear in the clip position, so
// an edge crosses the plane at da / (da - db). The plane number is also the bit number used by
// outcode, so both must keep the same numbering.
inline F32 clipDist(const GXVertex& v, int plane) {
    const F32* c = v.clip;
    switch (plane) {
    case 0:
        return c[2] + c[3]; // z >= -w
    case 1:
        return c[3] - c[2]; // z <= w
    case 2:
        // The two z planes alone still admit w = 0. This one keeps w at 1e-6 or more, which
        // toScreen needs because it divides by w.
        return c[3] - 1e-6f; // in front of the eye
    case 3:
        return c[0] + kGuard * c[3];
    case 4:
        return kGuard * c[3] - c[0];
    case 5:
        return c[1] + kGuard * c[3];
    default:
        return kGuard * c[3] - c[1];
    }
}

// Interpolates in clip space, before the division by w, where attributes are still linear along an
// edge. Each element is read before it is written, so out may be a or b; drawLine relies on this
// to clip a line in place.
void lerpVertex(const GXVertex& a, const GXVertex& b, F32 t, GXVertex& out) {
    const F32* pa = reinterpret_cast<const F32*>(&a);
    const F32* pb = reinterpret_cast<const F32*>(&b);
    F32* po = reinterpret_cast<F32*>(&out);
    for (int i = 0; i < kAttrCount; ++i)
        po[i] = pa[i] + (pb[i] - pa[i]) * t;
}

// Bit p is set when the vertex lies outside plane p, and 0 means no clipping is needed. Example:
// clip position (20, 0, 0, 1) fails only plane 4, since 16 - 20 = -4, and gives 0x10.
U32 outcode(const GXVertex& v) {
    // A vertex with a non-finite position (from a broken matrix) cannot be clipped: the whole
    // primitive is dropped (bit 7).
    if (!std::isfinite(v.clip[0]) || !std::isfinite(v.clip[1]) || !std::isfinite(v.clip[2]) ||
        !std::isfinite(v.clip[3]))
        return 0xFF;
    U32 code = 0;
    // Seven planes use bits 0 to 6, which leaves bit 7 to mark a non-finite position.
    for (int p = 0; p < 7; ++p)
        if (clipDist(v, p) < 0.0f)
            code |= 1u << p;
    return code;
}

// Maps a texel index of either sign into 0..size - 1 for sizes that need not be powers of two.
// size must be at least 1.
inline S32 wrapCoord(S32 i, S32 size, U8 mode) {
    switch (mode) {
    case GX_REPEAT: {
        // The remainder takes the sign of the dividend: with size 5, index -1 gives -1 and is
        // moved up to 4.
        const S32 m = i % size;
        return m < 0 ? m + size : m;
    }
    case GX_MIRROR: {
        // One period is the image followed by its mirror image. With size 4 the period is 8: index
        // 5 gives 8 - 1 - 5 = 2, and index -1 becomes 7 and then 0.
        const S32 period = size * 2;
        S32 m = i % period;
        if (m < 0)
            m += period;
        return m < size ? m : period - 1 - m;
    }
    default:
        return std::clamp(i, 0, size - 1);
    }
}

// The weight f runs from 0 to 256 inclusive, so 256 returns b exactly.
inline U8 lerp8(U32 a, U32 b, U32 f) {
    return static_cast<U8>((a * (256 - f) + b * f) >> 8);
}

// A colour component 0..255 from an interpolated value; NaN and overflow give 0 or 255.
inline S32 toColor(F32 v) {
    // Written as a negated comparison so that NaN, which fails every ordering test, also returns
    // 0.
    if (!(v > 0.0f))
        return 0;
    // The upper limit is tested before the cast because converting a float outside the integer's
    // range is undefined.
    return v >= 254.5f ? 255 : static_cast<S32>(v + 0.5f);
}

// floor() for values already clamped to the S32 range, without a library call.
inline S32 floorToInt(F32 v) {
    // The cast truncates towards zero, which is one too high for negative fractions: -1.5 gives
    // -1, and the comparison corrects it to -2.
    const S32 t = static_cast<S32>(v);
    return (static_cast<F32>(t) > v) ? t - 1 : t;
}

// Rounds halves upwards for both signs: 2.5 gives 3 and -2.5 gives -2. toScreen clamps to a
// billion either way first, so the cast stays in range, but a NaN passes through that clamp and is
// turned into 0 here.
inline S64 roundToInt64(F32 v) {
    if (!(v == v))
        return 0;
    const F32 h = v + 0.5f;
    const S64 t = static_cast<S64>(h);
    return (static_cast<F32>(t) > h) ? t - 1 : t;
}

} // namespace

// ---- Texturing ----------------------------------------------------------------------------------------

const GXDecodedTexture* GXProcessor::texture(U32 map, U32 level) {
    // A cache entry holds the levels decoded so far. A request for more levels appends to it
    // instead of decoding the earlier ones again, and the image address, size, format and palette
    // state identify the entry.
    const GXTexMapReg& m = regs.maps[map];
    if (!m.image)
        return nullptr;
    // Palette fields enter the key only for the palette formats. Other textures keep their entry
    // when the palette changes, while a palette texture stops matching once m_tlutGen differs.
    const bool pal = m.format == GX_TF_C4 || m.format == GX_TF_C8;
    TexKey key{m.image, m.width, m.height, m.format, pal ? m.tlutAddr : 0, pal ? m.tlutFmt : 0u, pal ? m_tlutGen : 0u};
    GXDecodedTexture& t = m_texCache[key];
    // The cast drops the fraction, so a maxLod of 3.7 asks for level 3 as the last one.
    const U32 maxLevel = static_cast<U32>(std::clamp(m.maxLod, 0.0f, 10.0f));
    // A mipmapping filter gets its levels up to maxLod in one go even when the caller asks for
    // level 0, because sample() never decodes. With maxLod 3 that makes want equal to 4.
    const U32 want = std::max(level, m.minFilter >= GX_NEAR_MIP_NEAR ? maxLevel : 0u) + 1;
    if (t.levels >= want)
        return &t;
    // Levels lie one after another, each rounded up to 32 bytes.
    const U8* src = m.image;
    // The levels already decoded are skipped by their stored sizes to find where the next one
    // starts in the source image.
    for (U32 l = 0; l < t.levels; ++l)
        src += gxTexLevelSize(m.format, t.width[l], t.height[l]);
    const U8* tlut = nullptr;
    U32 tlutCount = 0;
    // A palette address outside m_tmem leaves tlut null with a count of 0. Otherwise the count of
    // 2-byte entries is limited to what remains behind the address.
    if (pal && m.tlutAddr < GX_TMEM_SIZE) {
        tlut = m_tmem.data() + m.tlutAddr;
        tlutCount = std::min<U32>((GX_TMEM_SIZE - m.tlutAddr) / 2, 16384);
    }
    for (U32 l = t.levels; l < want; ++l) {
        // Each level halves both sides, but never below 1: a 64 x 4 image has level 3 at 8 x 1.
        const U32 w = std::max<U32>(m.width >> l, 1), h = std::max<U32>(m.height >> l, 1);
        // The buffer starts at zero and the level is stored even if decoding reports failure. What
        // the decoder leaves untouched then reads as 0, and the widths, heights and images stay in
        // step with levels.
        GXHostVector<U8> rgba(static_cast<size_t>(w) * h * 4, 0);
        if (!gxDecodeTexture(m.format, src, w, h, tlut, m.tlutFmt, tlutCount, rgba.data()))
            ++stats.badCommands;
        t.width.push_back(static_cast<U16>(w));
        t.height.push_back(static_cast<U16>(h));
        t.rgba.push_back(std::move(rgba));
        src += gxTexLevelSize(m.format, w, h);
        ++t.levels;
        if (w == 1 && h == 1)
            break;
    }
    return &t;
}

namespace {

// Repeating a power-of-two size is a mask (the same result as the remainder, negatives included).
inline S32 wrap(S32 i, S32 size, U8 mode) {
    // A size with a single bit set has size - 1 as its mask, and in two's complement -1 & 7 is 7,
    // as repeating requires.
    if (mode == GX_REPEAT && (size & (size - 1)) == 0)
        return i & (size - 1);
    if (mode == GX_CLAMP)
        return std::clamp(i, 0, size - 1);
    return wrapCoord(i, size, mode);
}

// Four 8-bit channels in 16-bit lanes of one word: a lerp8 of all four at once, exact because
// a * (256 - f) + b * f never exceeds 255 * 256.
inline U64 widenLanes(const U8* p) {
    // Spreads bytes AA BB CC DD into 0x00DD00CC00BB00AA in two steps, first as 16-bit pairs and
    // then as bytes. The free upper half of each lane gives the products in lerpLanes room.
    U32 v;
    std::memcpy(&v, p, 4);
    U64 x = v;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    return (x | (x << 8)) & 0x00FF00FF00FF00FFull;
}

// No lane can carry into its neighbour, as a lane's sum is at most 65280. The shift does move the
// low byte of each lane into the top of the lane below, and the mask removes it.
inline U64 lerpLanes(U64 a, U64 b, U32 f) {
    return ((a * (256 - f) + b * f) >> 8) & 0x00FF00FF00FF00FFull;
}

// Reverses widenLanes, closing the gaps in two steps. It needs the upper byte of each lane to be
// 0, which the mask in lerpLanes guarantees.
inline U32 narrowLanes(U64 x) {
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
    return static_cast<U32>(x | (x >> 16));
}

// s and tc must be finite, since std::clamp passes a NaN on to the integer conversion. Both
// callers replace non-finite coordinates with 0 beforehand.
inline void sampleImage(const GXSampler& m, F32 s, F32 tc, U8 out[4]) {
    const S32 w = m.w, h = m.h;
    const U8* img = m.img;
    const bool linear = m.linear;
    // This is 2^22 texels. The bilinear path scales it by 256 to 2^30, which still fits S32 with
    // room for the neighbouring texel.
    const F32 limit = 4194304.0f;
    if (!linear) {
        const S32 x = wrap(floorToInt(std::clamp(s * w, -limit, limit)), w, m.wrapS);
        const S32 y = wrap(floorToInt(std::clamp(tc * h, -limit, limit)), h, m.wrapT);
        std::memcpy(out, img + (static_cast<size_t>(y) * w + x) * 4, 4);
        return;
    }
    // Coordinates get 8 fractional bits, and the 128 is half a texel, so whole numbers fall on
    // texel centres. With w = 8 and s = 0.5 the result is 896: texel 3 with fraction 128, halfway
    // to texel 4.
    const S32 u = floorToInt(std::clamp(s * w * 256.0f - 128.0f, -limit * 256, limit * 256));
    const S32 v = floorToInt(std::clamp(tc * h * 256.0f - 128.0f, -limit * 256, limit * 256));
    // The shift rounds down for negative values too. At s = 0, u is -128, giving texel -1 and
    // fraction 128. Each neighbour is wrapped on its own, so repeating blends the last column with
    // the first.
    const S32 x0 = wrap(u >> 8, w, m.wrapS), x1 = wrap((u >> 8) + 1, w, m.wrapS);
    const S32 y0 = wrap(v >> 8, h, m.wrapT), y1 = wrap((v >> 8) + 1, h, m.wrapT);
    const U32 fu = static_cast<U32>(u & 255), fv = static_cast<U32>(v & 255);
    const U8* a = img + (static_cast<size_t>(y0) * w + x0) * 4;
    const U8* b = img + (static_cast<size_t>(y0) * w + x1) * 4;
    const U8* c = img + (static_cast<size_t>(y1) * w + x0) * 4;
    const U8* d = img + (static_cast<size_t>(y1) * w + x1) * 4;
    const U32 texel = narrowLanes(
        lerpLanes(lerpLanes(widenLanes(a), widenLanes(b), fu), lerpLanes(widenLanes(c), widenLanes(d), fu), fv));
    std::memcpy(out, &texel, 4);
}

// level must be below t.levels; the image is indexed without a check. Going through GXSampler
// keeps the filtering identical to the path planned by planSamplers.
void sampleLevel(const GXDecodedTexture& t, U32 level, const GXTexMapReg& m, bool linear, F32 s, F32 tc, U8 out[4]) {
    const GXSampler one{t.rgba[level].data(), t.width[level], t.height[level], m.wrapS, m.wrapT, linear};
    sampleImage(one, s, tc, out);
}

} // namespace

// General sampling, with the filter and level chosen per pixel. It reads m_mapTex, which
// prepareDraw fills, so a map that no stage of the draw names is null here.
void GXProcessor::sample(U32 map, F32 s, F32 t, F32 lod, U8 out[4]) {
    const GXDecodedTexture* tex = m_mapTex[map];
    if (!tex || tex->levels == 0) {
        // A map without an image reads as opaque white, the same value tevShade gives a stage that
        // has no map.
        out[0] = out[1] = out[2] = out[3] = 255;
        return;
    }
    const GXTexMapReg& m = regs.maps[map];
    if (!std::isfinite(s) || !std::isfinite(t))
        s = t = 0.0f;
    lod += m.lodBias;
    if (!(lod == lod))
        lod = 0.0f;
    // A level of 0 or less means the image is magnified and uses magFilter. A minifying filter
    // without mipmaps stays on level 0 as well, but with its own choice between nearest and
    // linear.
    if (lod <= 0.0f || m.minFilter < GX_NEAR_MIP_NEAR) {
        const bool linear =
            lod <= 0.0f ? m.magFilter == GX_LINEAR
                        : (m.minFilter == GX_LINEAR || m.minFilter == GX_LIN_MIP_NEAR || m.minFilter == GX_LIN_MIP_LIN);
        sampleLevel(*tex, 0, m, linear, s, t, out);
        return;
    }
    // The upper limit includes tex->levels - 1, so the level selected below has been decoded even
    // when the chain ended before maxLod.
    lod = std::clamp(lod, std::max(m.minLod, 0.0f), std::min(m.maxLod, static_cast<F32>(tex->levels - 1)));
    const bool linear = m.minFilter == GX_LIN_MIP_NEAR || m.minFilter == GX_LIN_MIP_LIN;
    const bool mipLinear = m.minFilter == GX_NEAR_MIP_LIN || m.minFilter == GX_LIN_MIP_LIN;
    if (!mipLinear) {
        // Adding a half picks the nearest level: 1.4 gives level 1 and 1.5 gives level 2.
        const U32 level = std::min<U32>(static_cast<U32>(lod + 0.5f), tex->levels - 1);
        sampleLevel(*tex, level, m, linear, s, t, out);
        return;
    }
    // Blends two neighbouring levels. For lod 1.25, l0 is 1, l1 is 2 and f is 64, so level 2
    // contributes a quarter. On the last level l0 and l1 are equal and the blend changes nothing.
    const U32 l0 = std::min<U32>(static_cast<U32>(lod), tex->levels - 1);
    const U32 l1 = std::min<U32>(l0 + 1, tex->levels - 1);
    const U32 f = static_cast<U32>((lod - static_cast<F32>(l0)) * 256.0f);
    U8 a[4], b[4];
    sampleLevel(*tex, l0, m, linear, s, t, a);
    sampleLevel(*tex, l1, m, linear, s, t, b);
    for (int i = 0; i < 4; ++i)
        out[i] = lerp8(a[i], b[i], std::min<U32>(f, 256));
}

// Level 0 of a map as sample() would read it when no level of detail is computed (lod 0 plus the
// map's bias), resolved once per draw; img is null when sample() must decide per pixel.
void GXProcessor::planSamplers() {
    for (U32 map = 0; map < 8; ++map) {
        GXSampler& p = m_sampler[map];
        // Cleared first, so that leaving the loop body early makes tevShade fall back to sample()
        // for this map.
        p.img = nullptr;
        const GXDecodedTexture* tex = m_mapTex[map];
        if (!tex || tex->levels == 0)
            continue;
        const GXTexMapReg& m = regs.maps[map];
        F32 lod = m.lodBias;
        if (!(lod == lod))
            lod = 0.0f;
        // This test and the filter choice below mirror sample() with a computed lod of 0. They
        // must change together, or the planned path and the general one would give different
        // texels.
        if (!(lod <= 0.0f || m.minFilter < GX_NEAR_MIP_NEAR))
            continue;
        const bool linear =
            lod <= 0.0f ? m.magFilter == GX_LINEAR
                        : (m.minFilter == GX_LINEAR || m.minFilter == GX_LIN_MIP_NEAR || m.minFilter == GX_LIN_MIP_LIN);
        // The sampler points into a cache entry without owning it. copyTexture clears that cache,
        // so the pointer is good only until then and prepareDraw has to renew it.
        p = {tex->rgba[0].data(), tex->width[0], tex->height[0], m.wrapS, m.wrapT, linear};
    }
}

// ---- Pixel pipeline ---------------------------------------------------------------------------------

struct GXProcessor::Fragment {
    // Frame-buffer pixel position. It indexes the colour and depth arrays directly, so the code
    // that emits fragments must have applied the scissor and the frame-buffer limits.
    S32 x, y;
    U32 z;
    bool zDone;      // the early depth test already ran
    const F32* vals; // slots of Layout, already divided back by 1/w where needed
    const F32* lod;  // per texture coordinate, or null
    U64* pixels;     // counter of pixels written
};

namespace {

inline void swizzle(const U8 table[4], const S32 in[4], S32 out[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = in[table[i]];
}

// Selectors below 8 are constants falling in eighths: 0 gives 255, 1 gives 223, 4 gives 127 and 7
// gives 31. From 0x0C to 0x0F they name a constant register, read at comp. From 0x10 they name one
// component for every channel: 0x15 is register 1, component 1. The selectors in between give 0.
inline S32 konstColor(const GXRegs& g, U8 sel, int comp) {
    if (sel < 8)
        return sel == 0 ? 255 : (8 - sel) * 32 - 1;
    if (sel >= 0x0C && sel <= 0x0F)
        return g.kcolor[sel - 0x0C][comp];
    if (sel >= 0x10)
        return g.kcolor[sel & 3][(sel - 0x10) >> 2];
    return 0;
}

// One TEV combine, d +- lerp(a, b, c) + bias, scaled and clamped, with the stage's operation
// resolved once per draw.
inline S32 tevCombine(S32 a, S32 b, S32 c, S32 d, const GXTevCalc& k) {
    // a, b and c keep only their low 8 bits, so a register holding -1 enters as 255 and 256 as 0.
    // d is left at its full signed value.
    a &= 255, b &= 255, c &= 255;
    // Stretches the weight so that 255 becomes 256 and selects b exactly. With a = 0, b = 200, c =
    // 255 and d = 10 the sum before bias and scale is 210.
    const S32 cf = c + (c >> 7);
    const S32 lerp = (a * (256 - cf) + b * cf) >> 8;
    S32 v = d + k.sign * lerp + k.bias;
    // Bias is added before scaling. Halving uses division, which rounds towards zero: -3 becomes
    // -1, where a shift would give -2.
    v = k.half ? v / 2 : v * k.mul;
    return std::clamp(v, k.lo, k.hi);
}

GXTevCalc planCalc(U8 op, U8 bias, U8 scale, U8 clamp) {
    GXTevCalc k;
    k.sign = op == GX_TEV_SUB ? -1 : 1;
    k.bias = bias == GX_TB_ADDHALF ? 128 : bias == GX_TB_SUBHALF ? -128 : 0;
    k.mul = scale == GX_CS_SCALE_2 ? 2 : scale == GX_CS_SCALE_4 ? 4 : 1;
    k.half = scale == GX_CS_DIVIDE_2;
    // Without clamping a stage may leave a value from -1024 to 1023 in its register for later
    // stages. tevShade limits the final colour to 0..255.
    k.lo = clamp ? 0 : -1024;
    k.hi = clamp ? 255 : 1023;
    return k;
}

// Returns a factor in which 255 stands for one. src must already lie in 0..255, otherwise the
// inverted factors would wrap around as unsigned numbers.
inline U32 blendFactor(U8 f, const S32* src, const U8* dst, int comp, bool isSrc) {
    switch (f) {
    case GX_BL_ZERO:
        return 0;
    case GX_BL_ONE:
        return 255;
    case GX_BL_SRCCLR:
        // One code serves both sides and always refers to the other operand's colour: as source
        // factor it reads the destination, as destination factor it reads the source.
        return isSrc ? dst[comp] : static_cast<U32>(src[comp]);
    case GX_BL_INVSRCCLR:
        return 255 - (isSrc ? dst[comp] : static_cast<U32>(src[comp]));
    case GX_BL_SRCALPHA:
        return static_cast<U32>(src[3]);
    case GX_BL_INVSRCALPHA:
        return 255 - static_cast<U32>(src[3]);
    case GX_BL_DSTALPHA:
        return dst[3];
    default:
        return 255u - dst[3];
    }
}

// The operands are promoted to int, so an inversion sets the upper bits too; the return type cuts
// the result back to 8 bits.
inline U8 logicOp(U8 op, U8 s, U8 d) {
    switch (op) {
    case GX_LO_CLEAR:
        return 0;
    case GX_LO_AND:
        return s & d;
    case GX_LO_REVAND:
        return s & ~d;
    case GX_LO_COPY:
        return s;
    case GX_LO_INVAND:
        return ~s & d;
    case GX_LO_NOOP:
        return d;
    case GX_LO_XOR:
        return s ^ d;
    case GX_LO_OR:
        return s | d;
    case GX_LO_NOR:
        return ~(s | d);
    case GX_LO_EQUIV:
        return ~(s ^ d);
    case GX_LO_INV:
        return ~d;
    case GX_LO_REVOR:
        return s | ~d;
    case GX_LO_INVCOPY:
        return ~s;
    case GX_LO_INVOR:
        return ~s | d;
    case GX_LO_NAND:
        return ~(s & d);
    default:
        return 255;
    }
}

} // namespace

// Resolves the register fields of every active stage into flat indices and constants, so tevShade
// does no decoding per pixel. The result reflects regs at this moment and is not updated by later
// register writes.
void GXProcessor::planTev() {
    const GXRegs& g = regs;
    // Colour arguments come in pairs, the even one for a vector's colour and the odd one for its
    // alpha, so two neighbours share a vector number. The last four, from 12 on, are one, half,
    // konst and zero.
    static const U8 kColorVec[16] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7, 8, 9};
    // Alpha arguments have no separate one or half, so their last two entries go straight to konst
    // and zero.
    static const U8 kAlphaVec[8] = {0, 1, 2, 3, 4, 5, 8, 9};
    for (U32 s = 0; s < g.nTevs; ++s) {
        const GXTevStageReg& st = g.tev[s];
        TevPlan& p = m_plan[s];
        for (int n = 0; n < 4; ++n) {
            // Odd register arguments (APREV, A0, .., TEXA, RASA) broadcast alpha.
            const bool alpha = (st.c[n] < GX_CC_ONE) && (st.c[n] & 1);
            // An index is vector * 4 + component. Argument 2 gives 4, 5, 6 for the three colour
            // components, while argument 3 gives 7 each time, the alpha of the same vector.
            for (int i = 0; i < 3; ++i)
                p.cin[i][n] = static_cast<U8>(kColorVec[st.c[n] & 15] * 4 + (alpha ? 3 : i));
            p.ain[n] = static_cast<U8>(kAlphaVec[st.a[n] & 7] * 4 + 3);
        }
        for (int i = 0; i < 3; ++i)
            p.konst[i] = konstColor(g, st.kcsel, i);
        p.konst[3] = st.kasel >= 0x10 ? g.kcolor[st.kasel & 3][(st.kasel - 0x10) >> 2] : konstColor(g, st.kasel, 3);
        p.ccalc = planCalc(st.cop, st.cbias, st.cscale, st.cclamp);
        p.acalc = planCalc(st.aop, st.abias, st.ascale, st.aclamp);
        p.map = st.map;
        p.coord = st.coord;
        p.chan = st.chan;
    }
    // Every pixel starts from these register values. tevShade changes its own copy, so a stage's
    // output never leaks into the next pixel.
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 4; ++i)
            m_vecInit[r][i] = g.tevReg[r][i];
    for (int i = 0; i < 4; ++i) {
        m_vecInit[6][i] = 255;
        m_vecInit[7][i] = 128;
        m_vecInit[9][i] = 0;
    }
    // Chosen here so that m_shade is set again whenever the stage plans are. planSpan looks at it
    // later.
    choosePipeline();
}

// Runs the stages in order on a local set of vectors and returns the registers written by the last
// stage. It changes nothing in the object, which lets several bands shade at the same time.
void GXProcessor::tevShade(const Fragment& f, S32 color[4]) {
    const GXRegs& g = regs;
    // The slots hold attribute / w, so multiplying by the interpolated w restores the attribute.
    const F32 w = 1.0f / f.vals[kSlotInvW];
    // Starts at zero, so a stage naming a channel beyond nChans gets 0 in all four components.
    S32 ras[2][4] = {};
    for (U32 c = 0; c < g.nChans; ++c)
        for (int i = 0; i < 4; ++i)
            ras[c][i] = toColor(f.vals[kSlotColor + c * 4 + i] * w);

    // Vectors: 0 PREV, 1..3 REG0..2, 4 texture, 5 rasterised, 6 one, 7 half, 8 konst, 9 zero.
    // Flat, four components per vector; the stage plans index it directly.
    S32 vec[40];
    std::memcpy(vec, m_vecInit, sizeof(vec));
    U8 last = 0, lastA = 0;
    for (U32 s = 0; s < g.nTevs; ++s) {
        const GXTevStageReg& st = g.tev[s];
        const TevPlan& p = m_plan[s];
        if (p.map < 8) {
            F32 sc = 0.0f, tc = 0.0f, lod = 0.0f;
            if (p.coord < g.nTexGens) {
                const F32* t = f.vals + kSlotTex + p.coord * 3;
                const F32 q = t[2];
                // s and q carry the same factor 1/w, which cancels in the quotient, so no
                // multiplication by w is needed here. With q at 0 the coordinates stay 0.
                if (q != 0.0f) {
                    sc = t[0] / q;
                    tc = t[1] / q;
                }
                if (f.lod)
                    lod = f.lod[p.coord];
            }
            U8 texel[4];
            const GXSampler& fast = m_sampler[p.map];
            // The planned sampler stands for level 0 without a computed lod. Once the draw
            // computes one, sample() has to make the choice for each pixel.
            if (!f.lod && fast.img) {
                if (!std::isfinite(sc) || !std::isfinite(tc))
                    sc = tc = 0.0f;
                sampleImage(fast, sc, tc, texel);
            } else {
                sample(p.map, sc, tc, lod, texel);
            }
            const U8* sw = g.swapTable[st.texSwap];
            for (int i = 0; i < 4; ++i)
                vec[4 * 4 + i] = texel[sw[i]];
        } else {
            vec[4 * 4 + 0] = vec[4 * 4 + 1] = vec[4 * 4 + 2] = vec[4 * 4 + 3] = 255;
        }
        if (p.chan == GX_COLOR0A0 || p.chan == GX_COLOR1A1) {
            const S32* rc = ras[p.chan - GX_COLOR0A0];
            const U8* sw = g.swapTable[st.rasSwap];
            for (int i = 0; i < 4; ++i)
                vec[5 * 4 + i] = rc[sw[i]];
        } else {
            vec[5 * 4 + 0] = vec[5 * 4 + 1] = vec[5 * 4 + 2] = vec[5 * 4 + 3] = 0;
        }
        for (int i = 0; i < 4; ++i)
            vec[8 * 4 + i] = p.konst[i];

        // Colour and alpha are both computed before either is stored, because a stage may read the
        // register it is about to overwrite.
        S32 outC[3];
        for (int i = 0; i < 3; ++i) {
            const U8* in = p.cin[i];
            outC[i] = tevCombine(vec[in[0]], vec[in[1]], vec[in[2]], vec[in[3]], p.ccalc);
        }
        const S32 outA = tevCombine(vec[p.ain[0]], vec[p.ain[1]], vec[p.ain[2]], vec[p.ain[3]], p.acalc);
        const U8 oc = st.cout, oa = st.aout;
        for (int i = 0; i < 3; ++i)
            vec[oc * 4 + i] = outC[i];
        vec[oa * 4 + 3] = outA;
        // Colour and alpha can go to different registers, so the last destination of each is
        // remembered separately.
        last = oc;
        lastA = oa;
    }
    color[0] = std::clamp(vec[last * 4], 0, 255);
    color[1] = std::clamp(vec[last * 4 + 1], 0, 255);
    color[2] = std::clamp(vec[last * 4 + 2], 0, 255);
    color[3] = std::clamp(vec[lastA * 4 + 3], 0, 255);
}

// Both comparisons see alpha as unsigned, which holds because tevShade clamps it to 0..255. The
// operation matters even when both always pass: under XOR two true results reject the pixel.
bool GXProcessor::alphaPasses(S32 alpha) const {
    const GXRegs& g = regs;
    const bool a0 = gxCompare<U32>(g.alphaComp0, static_cast<U32>(alpha), g.alphaRef0);
    const bool a1 = gxCompare<U32>(g.alphaComp1, static_cast<U32>(alpha), g.alphaRef1);
    switch (g.alphaOp) {
    case GX_AOP_AND:
        return a0 && a1;
    case GX_AOP_OR:
        return a0 || a1;
    case GX_AOP_XOR:
        return a0 != a1;
    default:
        return a0 == a1;
    }
}

// Handles every combination of state, testing the registers for each pixel. The order is early
// depth, shading, alpha test, late depth, fog, blend, write; a fragment that fails a test returns
// before its colour is written.
void GXProcessor::shadeAndWrite(Fragment& f) {
    const GXRegs& g = regs;
    const size_t at = static_cast<size_t>(f.y) * GX_EFB_WIDTH + f.x;
    const bool zTest = g.zEnable != 0;
    // Depth may go first when the register asks for it or both alpha comparisons always pass.
    // Otherwise it has to wait, or a fragment rejected by the alpha test would already have stored
    // its depth.
    const bool early = g.zBeforeTex || (g.alphaComp0 == GX_ALWAYS && g.alphaComp1 == GX_ALWAYS);
    U32 z = f.z;
    // Keeps the upper 16 of 24 bits: 0x123456 becomes 0x123400. rasterTriangle applies the same
    // mask in its own early test, and the two must agree for stored depths to compare correctly.
    if (g.pixelFmt == GX_PF_RGB565_Z16)
        z &= 0xFFFF00;
    // Triangles arrive with the early test already made. Repeating it could fail against the depth
    // this very fragment has just stored, for example with a less-than comparison.
    if (zTest && early && !f.zDone) {
        if (!gxCompare(g.zFunc, z, m_z[at]))
            return;
        if (g.zUpdate)
            m_z[at] = z;
    }
    S32 color[4];
    tevShade(f, color);
    if (!alphaPasses(color[3]))
        return;
    if (zTest && !early) {
        if (!gxCompare(g.zFunc, z, m_z[at]))
            return;
        if (g.zUpdate)
            m_z[at] = z;
    }

    // Fog from the eye-space distance.
    if (g.fogType != GX_FOG_NONE) {
        // Both slots were interpolated after division by w, so dividing one by the other gives the
        // eye distance at this pixel.
        const F32 dist = f.vals[kSlotEyeZ] * (1.0f / f.vals[kSlotInvW]);
        const F32 range = g.fogEnd - g.fogStart;
        // When start and end coincide the ramp becomes a step at that distance, which also avoids
        // dividing by zero.
        F32 t = range != 0.0f ? (dist - g.fogStart) / range : (dist >= g.fogEnd ? 1.0f : 0.0f);
        t = std::clamp(t, 0.0f, 1.0f);
        F32 fog;
        // The low three bits choose the curve. At t = 0.5, curve 4 gives 1 - 2^-4 = 0.9375 and
        // curve 6 gives 2^-4 = 0.0625, while the default stays linear at 0.5.
        switch (g.fogType & 7) {
        case 4:
            fog = 1.0f - std::exp2(-8.0f * t);
            break;
        case 5:
            fog = 1.0f - std::exp2(-8.0f * t * t);
            break;
        case 6:
            fog = std::exp2(-8.0f * (1.0f - t));
            break;
        case 7:
            fog = std::exp2(-8.0f * (1.0f - t) * (1.0f - t));
            break;
        default:
            fog = t;
            break;
        }
        const S32 ff = toColor(fog * 255.0f);
        // Turns 255 into 256, so full fog replaces the colour completely and no fog leaves it
        // unchanged.
        const S32 ffx = ff + (ff >> 7);
        for (int i = 0; i < 3; ++i)
            color[i] = (color[i] * (256 - ffx) + g.fogColor[i] * ffx) >> 8;
    }

    // Pixels are packed R | G << 8 | B << 16 | A << 24; work on whole words to avoid partial stores.
    const U32 old = m_color[at];
    // The other formats have no stored alpha, so blending must see the destination as opaque
    // whatever the top byte holds.
    const bool dstHasAlpha = g.pixelFmt == GX_PF_RGBA6_Z24;
    const U8 dstRead[4] = {static_cast<U8>(old), static_cast<U8>(old >> 8), static_cast<U8>(old >> 16),
                           dstHasAlpha ? static_cast<U8>(old >> 24) : static_cast<U8>(255)};
    U32 outPix[4];
    switch (g.blendType) {
    case GX_BM_BLEND:
        for (int i = 0; i < 4; ++i) {
            const U32 sf = blendFactor(g.blendSrc, color, dstRead, i, true);
            const U32 df = blendFactor(g.blendDst, color, dstRead, i, false);
            // Adding 127 rounds the division by 255 to the nearest value. The limit matters when
            // the factors add up to more than one: 200 and 100 with both factors at 255 make 300,
            // stored as 255.
            outPix[i] = std::min<U32>((static_cast<U32>(color[i]) * sf + dstRead[i] * df + 127) / 255, 255);
        }
        break;
    case GX_BM_SUBTRACT:
        // Takes the source away from the destination, without using the blend factors, and stops
        // at 0.
        for (int i = 0; i < 4; ++i)
            outPix[i] = static_cast<U32>(std::max<S32>(dstRead[i] - color[i], 0));
        break;
    case GX_BM_LOGIC:
        for (int i = 0; i < 4; ++i)
            outPix[i] = logicOp(g.logicOp, static_cast<U8>(color[i]), dstRead[i]);
        break;
    default:
        for (int i = 0; i < 4; ++i)
            outPix[i] = static_cast<U32>(color[i]);
        break;
    }
    // Drops the low bits and refills them with the top ones, so 255 stays 255. A value of 200
    // becomes 206 in the 5-bit channels and 203 in the 6-bit one.
    if (g.pixelFmt == GX_PF_RGB565_Z16) {
        outPix[0] = (outPix[0] & 0xF8) | (outPix[0] >> 5);
        outPix[1] = (outPix[1] & 0xFC) | (outPix[1] >> 6);
        outPix[2] = (outPix[2] & 0xF8) | (outPix[2] >> 5);
    }
    U32 result = old;
    if (g.colorUpdate)
        result = (result & 0xFF000000u) | outPix[0] | (outPix[1] << 8) | (outPix[2] << 16);
    // Formats without alpha keep the top byte at 255 regardless of the update flags, so later
    // reads of the word find it opaque.
    if (!dstHasAlpha)
        result |= 0xFF000000u;
    else if (g.alphaUpdate)
        result = (result & 0x00FFFFFFu) | (outPix[3] << 24);
    m_color[at] = result;
    // The counter is reached through the fragment so that each band adds to its own total and
    // threads do not write to stats.pixels together.
    ++*f.pixels;
}

// A pixel pipeline compiled for one combination of state, chosen per draw by choosePipeline: the
// common cases skip the per-pixel tests of the general shadeAndWrite (same arithmetic, same pixels).
// kBlend: 0 writes the colour, 1 blends with the draw's factors, 2 blends source alpha over.
template <int kBlend, bool kAlpha, bool kLateZ> void GXProcessor::shadeFast(Fragment& f) {
    // Without kLateZ no depth test happens here: the caller must have made it already, as
    // rasterTriangle does. Lines and points skip that step and therefore call shadeAndWrite
    // instead. Fog, the 16-bit format, subtraction and logic operations are not handled either;
    // choosePipeline keeps them away.
    const GXRegs& g = regs;
    const size_t at = static_cast<size_t>(f.y) * GX_EFB_WIDTH + f.x;
    S32 color[4];
    tevShade(f, color);
    if constexpr (kAlpha)
        if (!alphaPasses(color[3]))
            return;
    if constexpr (kLateZ) {
        if (!gxCompare(g.zFunc, f.z, m_z[at]))
            return;
        if (g.zUpdate)
            m_z[at] = f.z;
    }
    const U32 old = m_color[at];
    U32 out[4];
    if constexpr (kBlend == 0) {
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<U32>(color[i]);
    } else {
        const U8 dst[4] = {static_cast<U8>(old), static_cast<U8>(old >> 8), static_cast<U8>(old >> 16),
                           m_forceAlpha ? static_cast<U8>(255) : static_cast<U8>(old >> 24)};
        if constexpr (kBlend == 2) {
            // The two weights always add up to 255, so this is a plain mix. With alpha 128, source
            // 200 over destination 100 gives (25600 + 12700 + 127) / 255 = 150.
            const U32 sa = static_cast<U32>(color[3]);
            for (int i = 0; i < 4; ++i)
                out[i] = std::min<U32>((static_cast<U32>(color[i]) * sa + dst[i] * (255 - sa) + 127) / 255, 255);
        } else {
            for (int i = 0; i < 4; ++i) {
                const U32 sf = blendFactor(g.blendSrc, color, dst, i, true);
                const U32 df = blendFactor(g.blendDst, color, dst, i, false);
                out[i] = std::min<U32>((static_cast<U32>(color[i]) * sf + dst[i] * df + 127) / 255, 255);
            }
        }
    }
    const U32 px = out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24);
    // Replaces the update-flag tests with masks from choosePipeline. With colour updates on and no
    // stored alpha, both masks are 0xFF000000: the colour comes from px and the top byte ends up
    // as 255.
    m_color[at] = (old & m_keepMask) | (px & ~m_keepMask) | m_forceAlpha;
    ++*f.pixels;
}

// Depends on registers alone, so it may run before textures are known. It fills both write masks
// even when the general function remains selected.
void GXProcessor::choosePipeline() {
    const GXRegs& g = regs;
    const bool dstHasAlpha = g.pixelFmt == GX_PF_RGBA6_Z24;
    // A set bit means the old bit survives. The alpha byte is kept unless the format stores alpha
    // and its update is enabled.
    m_keepMask = (g.colorUpdate ? 0u : 0x00FFFFFFu) | (dstHasAlpha && g.alphaUpdate ? 0u : 0xFF000000u);
    m_forceAlpha = dstHasAlpha ? 0u : 0xFF000000u;
    // The general function is the starting choice, and the return below leaves it in place for
    // state that shadeFast has no code for.
    m_shade = &GXProcessor::shadeAndWrite;
    if (g.fogType != GX_FOG_NONE || g.pixelFmt == GX_PF_RGB565_Z16 || g.blendType == GX_BM_SUBTRACT ||
        g.blendType == GX_BM_LOGIC)
        return;
    const bool alwaysA = g.alphaComp0 == GX_ALWAYS && g.alphaComp1 == GX_ALWAYS;
    // Two comparisons that always pass make the alpha test needless, except under XOR, where they
    // reject every pixel.
    const bool alpha = !(alwaysA && g.alphaOp != GX_AOP_XOR);
    // Exactly the enabled depth tests that rasterTriangle does not make early. If the two
    // conditions drifted apart, depth would be tested twice or not at all.
    const bool lateZ = g.zEnable && !(g.zBeforeTex || alwaysA);
    const int blend = g.blendType != GX_BM_BLEND                                        ? 0
                      : g.blendSrc == GX_BL_SRCALPHA && g.blendDst == GX_BL_INVSRCALPHA ? 2
                                                                                        : 1;
    using Fn = void (GXProcessor::*)(Fragment&);
    static constexpr Fn kTable[3][2][2] = {
        {{&GXProcessor::shadeFast<0, false, false>, &GXProcessor::shadeFast<0, false, true>},
         {&GXProcessor::shadeFast<0, true, false>, &GXProcessor::shadeFast<0, true, true>}},
        {{&GXProcessor::shadeFast<1, false, false>, &GXProcessor::shadeFast<1, false, true>},
         {&GXProcessor::shadeFast<1, true, false>, &GXProcessor::shadeFast<1, true, true>}},
        {{&GXProcessor::shadeFast<2, false, false>, &GXProcessor::shadeFast<2, false, true>},
         {&GXProcessor::shadeFast<2, true, false>, &GXProcessor::shadeFast<2, true, true>}},
    };
    m_shade = kTable[blend][alpha][lateZ];
}

// The draw's state for the vector pipeline, when its shadeFast counterpart covers the draw and every
// texture it reads is sampled at level 0.
void GXProcessor::planSpan() {
    // Any return from here on leaves the pointer null, and rasterTriangle then shades pixel by
    // pixel through m_shade.
    m_spanFn = nullptr;
    if (m_shade == &GXProcessor::shadeAndWrite)
        return;
    const GXSpanFn fn = gxSpanShader();
    if (!fn)
        return;
    const GXRegs& g = regs;
    GXSpanDraw& d = m_span;
    d.nStages = g.nTevs;
    for (U32 s = 0; s < g.nTevs; ++s) {
        const TevPlan& p = m_plan[s];
        const GXTevStageReg& st = g.tev[s];
        GXSpanStage& o = d.stage[s];
        std::memcpy(o.konst, p.konst, sizeof(o.konst));
        o.ccalc = p.ccalc;
        o.acalc = p.acalc;
        o.cout = st.cout;
        o.aout = st.aout;
        // -1 stays for a stage without a map and also for one whose map has no decoded image;
        // tevShade gives both the value 255.
        o.sampler = -1;
        if (p.map < 8) {
            const GXDecodedTexture* tex = m_mapTex[p.map];
            if (tex && tex->levels > 0) {
                // The image exists, but its level must be chosen per pixel. One such stage rules
                // out the vector pipeline for the whole draw.
                if (!m_sampler[p.map].img)
                    return;
                o.sampler = static_cast<S8>(p.map);
            }
        }
        o.chan = p.chan == GX_COLOR0A0 ? 0 : p.chan == GX_COLOR1A1 ? 1 : -1;
        o.coord = p.coord;
        for (int i = 0; i < 4; ++i)
            o.texSwap[i] = g.swapTable[st.texSwap][i];
        // The rasterised vector (5) becomes the swapped channel or zero (9); the konst vector (8)
        // this stage's own constant.
        const auto vector = [&](U8 at) -> U8 {
            const int v = at / 4, i = at % 4;
            if (v == 5)
                return static_cast<U8>(o.chan >= 0 ? GX_SPAN_VEC_RAS + o.chan * 4 + g.swapTable[st.rasSwap][i]
                                                   : 9 * 4 + i);
            if (v == 8)
                return static_cast<U8>(GX_SPAN_VEC_KONST + s * 4 + i);
            return at;
        };
        for (int n = 0; n < 4; ++n) {
            for (int i = 0; i < 3; ++i)
                o.cin[i][n] = vector(p.cin[i][n]);
            o.ain[n] = vector(p.ain[n]);
        }
        // Recognises a stage that only multiplies: a and d come from the zero vector and there is
        // no bias, subtraction or scaling. The result is then b times c in 0..255, which the
        // accepted limits cannot alter.
        const auto product = [](const GXTevCalc& k, const U8* a, const U8* d) {
            const auto zero = [](U8 at) { return at / 4 == 9; };
            return k.sign == 1 && k.bias == 0 && k.mul == 1 && !k.half && k.lo <= 0 && k.hi >= 255 && zero(*a) &&
                   zero(*d);
        };
        // All three components must qualify, because the flag covers the colour combine as a
        // whole.
        o.cProduct = product(o.ccalc, &o.cin[0][0], &o.cin[0][3]) && product(o.ccalc, &o.cin[1][0], &o.cin[1][3]) &&
                     product(o.ccalc, &o.cin[2][0], &o.cin[2][3]);
        o.aProduct = product(o.acalc, &o.ain[0], &o.ain[3]);
    }
    std::fill(d.vecValue, d.vecValue + GX_SPAN_VECS, 0);
    for (int k = 0; k < 40; ++k)
        d.vecValue[k] = m_vecInit[k / 4][k % 4];
    // Collects which components the combines read, so that initVecs lists only those needing a
    // start value.
    bool read[GX_SPAN_VECS] = {};
    d.rewritten = 0;
    d.usesChan[0] = d.usesChan[1] = false;
    for (U32 s = 0; s < d.nStages; ++s) {
        const GXSpanStage& st = d.stage[s];
        for (int k = 0; k < 4; ++k)
            d.vecValue[GX_SPAN_VEC_KONST + s * 4 + k] = st.konst[k];
        for (int n = 0; n < 4; ++n) {
            for (int i = 0; i < 3; ++i)
                read[st.cin[i][n]] = true;
            read[st.ain[n]] = true;
        }
        if (st.chan >= 0)
            d.usesChan[st.chan] = true;
        // One bit for each register component, four per vector. Colour to register 1 and alpha to
        // register 0 gives 0x70 | 0x08 = 0x78.
        d.rewritten |= (7u << (st.cout * 4)) | (8u << (st.aout * 4));
    }
    // The texture vector is written by each stage before its combine.
    d.nInit = 0;
    for (int k = 0; k < GX_SPAN_VECS; ++k)
        if (read[k] && (k < GX_SPAN_VEC_TEX || k >= GX_SPAN_VEC_TEX + 4))
            d.initVecs[d.nInit++] = static_cast<U8>(k);
    d.nChans = g.nChans;
    d.nTexGens = g.nTexGens;
    std::memcpy(d.samplers, m_sampler, sizeof(d.samplers));
    // The alpha, depth and blend choices repeat those of choosePipeline, so that a run and a
    // single pixel are treated alike. A change in one place needs the same change in the other.
    const bool alwaysA = g.alphaComp0 == GX_ALWAYS && g.alphaComp1 == GX_ALWAYS;
    d.alphaTest = !(alwaysA && g.alphaOp != GX_AOP_XOR);
    d.alphaComp0 = g.alphaComp0;
    d.alphaRef0 = g.alphaRef0;
    d.alphaOp = g.alphaOp;
    d.alphaComp1 = g.alphaComp1;
    d.alphaRef1 = g.alphaRef1;
    d.zEnable = g.zEnable != 0;
    d.zEarly = g.zBeforeTex || alwaysA;
    d.zUpdate = g.zUpdate != 0;
    d.zFunc = g.zFunc;
    d.blend = g.blendType != GX_BM_BLEND ? 0 : g.blendSrc == GX_BL_SRCALPHA && g.blendDst == GX_BL_INVSRCALPHA ? 2 : 1;
    d.blendSrc = g.blendSrc;
    d.blendDst = g.blendDst;
    d.keepMask = m_keepMask;
    d.forceAlpha = m_forceAlpha;
    // Plain pointers into the frame buffers, refreshed with each plan; they would dangle if those
    // arrays were resized between planning and drawing.
    d.color = m_color.data();
    d.z = m_z.data();
    // Set last, so a non-null pointer means that m_span is completely filled in.
    m_spanFn = fn;
}

// ---- Primitive set-up --------------------------------------------------------------------------------

namespace {

// Lists the slots this draw needs, so unused attributes cost nothing per pixel. idx is the slot
// and src the float position inside GXVertex. One channel and two coordinates without fog make 1 +
// 4 + 6 = 11 entries.
Layout makeLayout(const GXRegs& g) {
    Layout l;
    static const GXVertex at{};
    const F32* base = reinterpret_cast<const F32*>(&at);
    // The first entry is always 1/w. Its source index is only a filler, because toScreen writes
    // that slot itself and copies attributes from entry 1 on.
    l.idx[l.n] = kSlotInvW;
    l.src[l.n++] = 0;
    for (U32 c = 0; c < g.nChans; ++c)
        for (int i = 0; i < 4; ++i) {
            l.idx[l.n] = kSlotColor + c * 4 + i;
            l.src[l.n++] = static_cast<int>(&at.color[c][i] - base);
        }
    for (U32 t = 0; t < g.nTexGens; ++t)
        for (int i = 0; i < 3; ++i) {
            l.idx[l.n] = kSlotTex + t * 3 + i;
            l.src[l.n++] = static_cast<int>(&at.tex[t][i] - base);
        }
    // The eye distance is read by the fog step alone, so it is carried only when fog is on.
    if (g.fogType != GX_FOG_NONE) {
        l.idx[l.n] = kSlotEyeZ;
        l.src[l.n++] = static_cast<int>(&at.eyeZ - base);
    }
    return l;
}

// w must be positive: a vertex gets here with an outcode of 0 or after clipping. The viewport
// holds x, y, width, height and the depth range.
void toScreen(const GXRegs& g, const GXVertex& v, const Layout& l, ScreenVertex& s) {
    const F32 invW = 1.0f / v.clip[3];
    const F32* vp = g.viewport;
    // Viewport centre plus the projected position times half the size. For a viewport at 0 with
    // width 640, x / w = 0.5 lands on 320 + 160 = 480. The y line subtracts instead, because clip
    // space points up and rows count down.
    s.sx = vp[0] + vp[2] * 0.5f + v.clip[0] * invW * (vp[2] * 0.5f);
    s.sy = vp[1] + vp[3] * 0.5f - v.clip[1] * invW * (vp[3] * 0.5f);
    // The clamp keeps coordinate differences within 2e9, so the products in doubledArea stay near
    // 4e18 at most and fit in S64.
    s.X = roundToInt64(std::clamp(s.sx * kSub, -1.0e9f, 1.0e9f));
    s.Y = roundToInt64(std::clamp(s.sy * kSub, -1.0e9f, 1.0e9f));
    const F64 zr = static_cast<F64>(GX_ZMAX);
    const F64 zn = static_cast<F64>(v.clip[2]) / static_cast<F64>(v.clip[3]);
    // A z / w of -1 maps to vp[4] and 0 maps to vp[5], scaled to the integer depth range. Double
    // precision is used because a float would lose the lowest depth bits during interpolation.
    F64 z = static_cast<F64>(vp[5]) * zr + zn * (static_cast<F64>(vp[5]) - vp[4]) * zr;
    s.z = z * g.zScale + static_cast<F64>(g.zOffset) * zr;
    s.slot[kSlotInvW] = invW; // 1 * invW
    const F32* attrs = reinterpret_cast<const F32*>(&v);
    // An attribute divided by w varies linearly across the screen, the attribute itself does not.
    // This product is what makes the later interpolation perspective-correct.
    for (int k = 1; k < l.n; ++k)
        s.slot[l.idx[k]] = attrs[l.src[k]] * invW;
}

// Limits the value before the cast, which then drops the fraction. Depth offsets and pixels
// interpolated near an edge can go slightly outside the range.
inline U32 depthValue(F64 z) {
    if (!(z > 0.0))
        return 0; // also for NaN
    return static_cast<U32>(std::min(z, static_cast<F64>(GX_ZMAX)));
}

} // namespace

namespace {

// vals[slot] = base + l1 * c1 + l2 * c2 for each slot of the layout, four at a time when allowed
// (the same single-precision operations in the same order, so the same bits).
inline void interpolateSlots(const Layout& layout, const F32* base, const F32* c1, const F32* c2, F32 l1, F32 l2,
                             F32* vals, bool simd) {
#if defined(__SSE2__)
    if (simd) {
        alignas(16) F32 packed[kSlots + 3];
        const __m128 L1 = _mm_set1_ps(l1), L2 = _mm_set1_ps(l2);
        // Works in steps of four and so reads up to three entries past layout.n. The input arrays
        // must have that padding, which rasterTriangle adds and sets to zero.
        for (int k = 0; k < layout.n; k += 4) {
            const __m128 a = _mm_add_ps(_mm_loadu_ps(base + k), _mm_mul_ps(L1, _mm_loadu_ps(c1 + k)));
            _mm_store_ps(packed + k, _mm_add_ps(a, _mm_mul_ps(L2, _mm_loadu_ps(c2 + k))));
        }
        // The inputs are packed in layout order; the results are spread to their fixed slots here,
        // which is where the shading code looks for them.
        for (int k = 0; k < layout.n; ++k)
            vals[layout.idx[k]] = packed[k];
        return;
    }
#endif
    (void)simd;
    for (int k = 0; k < layout.n; ++k)
        vals[layout.idx[k]] = base[k] + l1 * c1[k] + l2 * c2[k];
}

} // namespace

// Needed before vertices are transformed or pixels drawn. The order matters: planTev fills m_plan
// and m_shade, texture() fills m_mapTex, planSamplers reads m_mapTex, and planSpan reads all of
// them.
void GXProcessor::prepareDraw() {
    planTev();
    m_layout = makeLayout(regs);
    // Texture maps used by the draw are decoded once up front.
    for (U32 m = 0; m < 8; ++m)
        m_mapTex[m] = nullptr;
    for (U32 s = 0; s < regs.nTevs; ++s) {
        const U8 map = regs.tev[s].map;
        if (map < 8 && !m_mapTex[map])
            m_mapTex[map] = texture(map, 0);
    }
    planSamplers();
    planSpan();
    // A level of detail is worth computing only if some stage uses a mipmapping filter and may go
    // beyond level 0. Setting this flag also keeps the draw's triangles off the vector pipeline.
    m_needLod = false;
    for (U32 s = 0; s < regs.nTevs; ++s) {
        const U8 map = regs.tev[s].map;
        if (map < 8 && regs.maps[map].minFilter >= GX_NEAR_MIP_NEAR && regs.maps[map].maxLod > 0.0f)
            m_needLod = true;
    }
}

// begin and end count within the draw, and first is where the draw starts in the shared arrays.
// Different ranges write different elements, so workers can run this side by side without locks.
void GXProcessor::transformVertices(const GXVertexPlan& plan, const U8* data, size_t first, U32 begin, U32 end) {
    GXVertex v;
    for (U32 i = begin; i < end; ++i) {
        plan.transform(data + static_cast<size_t>(i) * plan.size(), v);
        const U32 code = outcode(v);
        m_outcodes[first + i] = code;
        // A vertex outside some plane gets no screen position, so its entry in m_screen must not
        // be used. drawTriangle checks the outcodes before it touches m_screen.
        if (code == 0)
            toScreen(regs, v, m_layout, m_screen[first + i]);
    }
}

void GXProcessor::drawTriangle(size_t i0, size_t i1, size_t i2) {
    const U32 c0 = m_outcodes[i0], c1 = m_outcodes[i1], c2 = m_outcodes[i2];
    // A bit common to all three outcodes means the triangle lies wholly outside one plane. Bit 7
    // on a single vertex is enough to drop it.
    if ((c0 & c1 & c2) || ((c0 | c1 | c2) & 0x80))
        return;
    if (!(c0 | c1 | c2)) {
        emitTriangle(m_screen[i0], m_screen[i1], m_screen[i2], false);
        return;
    }
    // Cutting a convex polygon by a plane adds at most one vertex, so a triangle and seven planes
    // need at most 10 places.
    GXVertex bufA[12], bufB[12];
    GXVertex* in = bufA;
    GXVertex* out = bufB;
    int n = 3;
    const size_t at[3] = {i0, i1, i2};
    // Only outcodes and screen positions were kept, so the clip-space vertices are computed again
    // from the draw's data. Subtracting m_asm.first turns the shared index back into an index
    // within the draw.
    for (int k = 0; k < 3; ++k)
        m_asm.plan->transform(m_asm.data + (at[k] - m_asm.first) * m_asm.plan->size(), in[k]);
    const U32 planes = c0 | c1 | c2;
    for (int p = 0; p < 7 && n >= 3; ++p) {
        // A plane with all three vertices inside cannot cut the polygon, since clipping never
        // moves points outside the original triangle.
        if (!(planes & (1u << p)))
            continue;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const GXVertex& a = in[i];
            const GXVertex& b = in[(i + 1) % n];
            const F32 da = clipDist(a, p), db = clipDist(b, p);
            if (da >= 0.0f)
                out[m++] = a;
            // An edge that changes sides contributes its crossing point. With da = 3 and db = -1
            // the point lies at t = 0.75 from a.
            if ((da >= 0.0f) != (db >= 0.0f) && m < 12)
                lerpVertex(a, b, da / (da - db), out[m++]);
            if (m >= 12)
                break;
        }
        // The output becomes the input for the next plane, so two buffers are enough.
        std::swap(in, out);
        n = m;
    }
    if (n < 3)
        return;
    ScreenVertex sv[12];
    for (int i = 0; i < n; ++i)
        toScreen(regs, in[i], m_layout, sv[i]);
    // The polygon is convex and can be drawn as a fan around its first vertex; five vertices give
    // three triangles. The last argument asks for copies, because sv disappears on return.
    for (int i = 1; i + 1 < n; ++i)
        emitTriangle(sv[0], sv[i], sv[i + 1], true);
}

namespace {

// Signed doubled area in 1/16-pixel units; positive is clockwise on screen.
inline S64 doubledArea(const GXScreenVertex& a, const GXScreenVertex& b, const GXScreenVertex& c) {
    // With y pointing down, (0,0), (16,0), (0,16) runs clockwise and gives 256, twice the half
    // pixel it covers in 1/16-pixel units.
    return (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
}

// Zero area is dropped in every mode. rasterTriangle depends on this, as it divides by the area.
inline bool culled(U8 cull, S64 area) {
    return area == 0 || (cull == GX_CULL_FRONT && area > 0) || (cull == GX_CULL_BACK && area < 0) ||
           cull == GX_CULL_ALL;
}

// The pixel rows a triangle can touch (one row of margin, as the rasteriser's bounds).
inline void rowRange(const GXScreenVertex& a, const GXScreenVertex& b, const GXScreenVertex& c, S64& y0, S64& y1) {
    // The division truncates towards zero, so for negative values it can be one row off. The extra
    // row on each side absorbs that, and a row too many merely proves empty.
    y0 = (std::min({a.Y, b.Y, c.Y}) - kSub / 2) / kSub - 1;
    y1 = (std::max({a.Y, b.Y, c.Y}) - kSub / 2) / kSub + 1;
}

constexpr S32 kBandRows = 16;
// Rounded up, so a remainder of fewer than 16 rows still gets a band.
constexpr S32 kBands = (static_cast<S32>(GX_EFB_HEIGHT) + kBandRows - 1) / kBandRows;
constexpr U64 kParallelArea = 32768; // smaller draws are not worth waking the workers
constexpr size_t kVerticesPerJob = 512;

} // namespace

// A non-empty environment variable wins over the host configuration. Zero or a negative number
// from either selects one thread fewer than the cores, and the clamp turns an unknown core count
// of 0 into one thread.
unsigned gxThreadCount() {
    S32 n = 0;
    if (const char* env = std::getenv("BRASK_GX_THREADS"); env && *env)
        n = std::atoi(env);
    else
        n = hostConfig().gxThreads;
    if (n <= 0) {
        static const S32 cores = static_cast<S32>(std::thread::hardware_concurrency());
        n = cores - 1;
    }
    return static_cast<unsigned>(std::clamp(n, 1, 64));
}

// copy tells whether the vertices live outside m_screen and have to be stored there. Without
// binning the triangle is drawn at once and nothing is stored.
void GXProcessor::emitTriangle(const GXScreenVertex& a, const GXScreenVertex& b, const GXScreenVertex& c, bool copy) {
    if (!m_binning) {
        rasterTriangle(a, b, c);
        return;
    }
    if (culled(regs.cull, doubledArea(a, b, c)))
        return;
    // Counted once here. rasterTriangle does not count when it is given a band, or a triangle
    // would be counted again for each band it crosses.
    ++stats.triangles;
    BinnedTri t;
    const GXScreenVertex* v[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        if (copy) {
            t.v[i] = static_cast<U32>(m_screen.size());
            // The append may move the array, so triangles remember indices instead of pointers.
            // The source is safe from the move because copied vertices come from drawTriangle's
            // local array.
            m_screen.push_back(*v[i]);
        } else {
            t.v[i] = static_cast<U32>(v[i] - m_screen.data());
        }
    }
    S64 y0, y1;
    rowRange(a, b, c, y0, y1);
    const S64 x0 = (std::min({a.X, b.X, c.X}) - kSub / 2) / kSub - 1;
    const S64 x1 = (std::max({a.X, b.X, c.X}) - kSub / 2) / kSub + 1;
    // An estimate from the triangle's box, cut to the frame-buffer size. flushBinned uses the sum
    // only to decide whether waking the workers pays off.
    m_binnedArea += static_cast<U64>(std::clamp<S64>(x1 - x0 + 1, 0, GX_EFB_WIDTH)) *
                    static_cast<U64>(std::clamp<S64>(y1 - y0 + 1, 0, GX_EFB_HEIGHT));
    // Listed in every band of rows it can touch, in submission order.
    const U32 index = static_cast<U32>(m_tris.size());
    // Rows 10 to 40 fall into bands 0 to 2. A triangle wholly above or below the frame buffer is
    // listed in the nearest band, where the pixel bounds leave nothing to draw.
    const S32 first = static_cast<S32>(std::clamp<S64>(y0, 0, GX_EFB_HEIGHT - 1)) / kBandRows;
    const S32 last = static_cast<S32>(std::clamp<S64>(y1, 0, GX_EFB_HEIGHT - 1)) / kBandRows;
    for (S32 band = first; band <= last; ++band)
        m_bandTris[band].push_back(index);
    m_tris.push_back(t);
}

// The batch's vertices are transformed on the workers, each a contiguous range (a vertex's result
// does not depend on who computes it), then its triangles are set up and binned in order.
void GXProcessor::setupPending() {
    // One preparation serves the whole batch, so the pending draws must share one register state.
    prepareDraw();
    size_t total = 0;
    U32 planned = 0;
    for (PendingDraw& d : m_pending) {
        d.first = total;
        total += d.count;
        // Each vertex format gets its plan built once per batch; planned holds one bit for each
        // format already seen.
        if (!(planned & (1u << d.fmt))) {
            m_plans[d.fmt].build(regs, d.fmt);
            planned |= 1u << d.fmt;
        }
    }
    // Sized before the workers start, so no element moves while they write. Vertices created by
    // clipping are appended behind these later on.
    m_screen.resize(total);
    m_outcodes.resize(total);
    // About one job for every 512 vertices, at least one and at most the number of threads, so
    // small batches are not split.
    const unsigned jobs =
        static_cast<unsigned>(std::min<size_t>(m_workers.threads(), std::max<size_t>(total / kVerticesPerJob, 1)));
    m_workers.run(jobs, [&](unsigned job) {
        // Each end equals the next job's beginning, so no vertex is missed or done twice. 2000
        // vertices in 3 jobs split at 666 and 1333.
        const size_t begin = total * job / jobs, end = total * (job + 1) / jobs;
        for (const PendingDraw& d : m_pending) {
            // A job's range can cross several draws, so the part overlapping each draw is passed
            // on separately.
            const size_t lo = std::max(begin, d.first), hi = std::min(end, d.first + d.count);
            if (lo < hi)
                transformVertices(m_plans[d.fmt], d.data, d.first, static_cast<U32>(lo - d.first),
                                  static_cast<U32>(hi - d.first));
        }
    });
    m_bandTris.resize(kBands);
    // While this is set, the triangles that assemble produces go into the band lists. It must be
    // cleared again, or later triangles would be stored instead of drawn.
    m_binning = true;
    for (const PendingDraw& d : m_pending) {
        m_asm = {&m_plans[d.fmt], d.data, d.first};
        assemble(d.prim, d.count);
    }
    m_binning = false;
    m_pending.clear();
}

// Each worker takes every n-th band of rows and draws the draw's triangles into it in submission
// order, so every pixel sees the same sequence of writes as with one thread.
void GXProcessor::flushBinned() {
    if (!m_pending.empty())
        setupPending();
    if (m_tris.empty())
        return;
    // Taken only after setupPending, since adding clipped vertices may have moved the array.
    const GXScreenVertex* sv = m_screen.data();
    if (m_binnedArea < kParallelArea) {
        for (const BinnedTri& t : m_tris) {
            Band band{0, GX_EFB_HEIGHT - 1, 0};
            rasterTriangle(sv[t.v[0]], sv[t.v[1]], sv[t.v[2]], &band);
            stats.pixels += band.pixels;
        }
    } else {
        // One job a band, taken by whichever thread is free: each band's pixels are written by one
        // thread only, in submission order.
        U64 pixels[kBands] = {};
        // Each job writes its own element of pixels, and this thread adds them up after run
        // returns.
        m_workers.run(kBands, [&](unsigned job) {
            Band band{static_cast<S32>(job) * kBandRows, static_cast<S32>(job) * kBandRows + kBandRows - 1, 0};
            for (U32 i : m_bandTris[job]) {
                const BinnedTri& t = m_tris[i];
                rasterTriangle(sv[t.v[0]], sv[t.v[1]], sv[t.v[2]], &band);
            }
            pixels[job] = band.pixels;
        });
        for (U64 p : pixels)
            stats.pixels += p;
    }
    // The lists are emptied but not removed, so the next batch can refill them from index 0 of the
    // also emptied m_tris.
    for (GXHostVector<U32>& list : m_bandTris)
        list.clear();
    m_tris.clear();
    m_binnedArea = 0;
}

void GXProcessor::rasterTriangle(const GXScreenVertex& a, const GXScreenVertex& b, const GXScreenVertex& c,
                                 Band* band) {
    const GXRegs& g = regs;
    const Layout& layout = m_layout;
    S64 area = doubledArea(a, b, c);
    // Front faces run clockwise on screen (positive area with y down).
    if (culled(g.cull, area))
        return;
    const ScreenVertex* v[3] = {&a, &b, &c};
    // Exchanging two vertices makes the area positive, so that all three edge functions are
    // positive inside for either winding.
    if (area < 0) {
        std::swap(v[1], v[2]);
        area = -area;
    }
    if (!band)
        ++stats.triangles;

    // Pixel bounds: triangle box, scissor and frame buffer.
    const S32 sx0 = g.scissor[0] - g.scissorOffset[0], sy0 = g.scissor[1] - g.scissorOffset[1];
    S32 minX = std::max<S32>(sx0, 0), minY = std::max<S32>(sy0, 0);
    S32 maxX = std::min<S32>(sx0 + g.scissor[2], GX_EFB_WIDTH) - 1;
    S32 maxY = std::min<S32>(sy0 + g.scissor[3], GX_EFB_HEIGHT) - 1;
    const S64 bx0 = std::min({v[0]->X, v[1]->X, v[2]->X}), bx1 = std::max({v[0]->X, v[1]->X, v[2]->X});
    const S64 by0 = std::min({v[0]->Y, v[1]->Y, v[2]->Y}), by1 = std::max({v[0]->Y, v[1]->Y, v[2]->Y});
    // The margin of one pixel makes up for division truncating towards zero. The edge functions
    // decide the real coverage.
    minX = std::max<S32>(minX, static_cast<S32>((bx0 - kSub / 2) / kSub) - 1);
    maxX = std::min<S32>(maxX, static_cast<S32>((bx1 - kSub / 2) / kSub) + 1);
    minY = std::max<S32>(minY, static_cast<S32>((by0 - kSub / 2) / kSub) - 1);
    maxY = std::min<S32>(maxY, static_cast<S32>((by1 - kSub / 2) / kSub) + 1);
    if (band) {
        // Restricts drawing to the band's rows; threads stay apart because no two bands share a
        // row.
        minY = std::max(minY, band->y0);
        maxY = std::min(maxY, band->y1);
    }
    if (minX > maxX || minY > maxY)
        return;

    // Edge e is opposite vertex e: E_e(p) = (B - A) x (p - A) for A = v[e+1], B = v[e+2].
    S64 ex[3], ey[3], e0[3], bias[3];
    for (int e = 0; e < 3; ++e) {
        const ScreenVertex& A = *v[(e + 1) % 3];
        const ScreenVertex& B = *v[(e + 2) % 3];
        const S64 dx = B.X - A.X, dy = B.Y - A.Y;
        // A pixel centre exactly on an edge shared by two triangles has to belong to one of them.
        // Left edges and horizontal top edges own it, so adjoining triangles neither leave a gap
        // nor draw it twice.
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        // The change of the edge function for one whole pixel, which is 16 sub-pixel steps.
        ex[e] = -dy * kSub;
        ey[e] = dx * kSub;
        const S64 px = static_cast<S64>(minX) * kSub + kSub / 2, py = static_cast<S64>(minY) * kSub + kSub / 2;
        // Edge values are integers, so taking 1 off turns "greater than zero" into "at least
        // zero", and one comparison serves both kinds of edge.
        bias[e] = topLeft ? 0 : 1;
        e0[e] = dx * (py - A.Y) - dy * (px - A.X) - bias[e];
    }

    const F32 invArea = 1.0f / static_cast<F32>(area);
    const F64 invAreaD = 1.0 / static_cast<F64>(area);
    // Level of detail needs screen derivatives of the texture coordinates: per slot deltas.
    const bool needLod = m_needLod;
    F32 d1[kSlots], d2[kSlots];
    if (needLod)
        for (int k = 0; k < layout.n; ++k) {
            const int i = layout.idx[k];
            d1[i] = v[1]->slot[i] - v[0]->slot[i];
            d2[i] = v[2]->slot[i] - v[0]->slot[i];
        }
    // The same deltas in layout order for the pixel loop, padded to whole vectors of four.
    F32 base[kSlots + 3], c1[kSlots + 3], c2[kSlots + 3];
    for (int k = 0; k < layout.n; ++k) {
        const int i = layout.idx[k];
        base[k] = v[0]->slot[i];
        c1[k] = v[1]->slot[i] - v[0]->slot[i];
        c2[k] = v[2]->slot[i] - v[0]->slot[i];
    }
    // interpolateSlots loads four entries at a time, and this gives its last load defined values.
    for (int k = layout.n; k < layout.n + 3; ++k)
        base[k] = c1[k] = c2[k] = 0.0f;
    const F64 dz1 = v[1]->z - v[0]->z, dz2 = v[2]->z - v[0]->z;

    // The vector pipeline takes whole covered runs when the weights fit its 32-bit lanes.
    const GXSpanFn spanFn = !needLod && area <= 0x7FFFFFFF ? m_spanFn : nullptr;
    const GXSpanTri spanTri{invArea, invAreaD, v[0]->z, dz1, dz2, layout.n, base, c1, c2};
    // How much the weights of v[1] and v[2] change from one pixel to the next, across and down.
    // Together with d1 and d2 they give the screen derivatives for the level of detail.
    const F32 dl1dx = static_cast<F32>(ex[1]) * invArea, dl1dy = static_cast<F32>(ey[1]) * invArea;
    const F32 dl2dx = static_cast<F32>(ex[2]) * invArea, dl2dy = static_cast<F32>(ey[2]) * invArea;

    F32 vals[kSlots];
    F32 lod[8];
    Fragment frag;
    frag.vals = vals;
    frag.lod = needLod ? lod : nullptr;
    frag.pixels = band ? &band->pixels : &stats.pixels;
    const bool earlyZ = g.zEnable && (g.zBeforeTex || (g.alphaComp0 == GX_ALWAYS && g.alphaComp1 == GX_ALWAYS));
    frag.zDone = earlyZ;
    const S64 span = static_cast<S64>(maxX) - minX;
    // Runs for the vector pipeline, handed over a triangle (or kSpanRows rows) at a time.
    constexpr S32 kSpanRows = 64;
    GXSpanRow rows[kSpanRows];
    S32 nRows = 0;
    for (S32 y = minY; y <= maxY; ++y) {
        S64 r[3] = {e0[0] + ey[0] * (y - minY), e0[1] + ey[1] * (y - minY), e0[2] + ey[2] * (y - minY)};
        // The covered span of this row, solved exactly from the edge functions.
        S64 first = 0, last = span;
        // Narrows the run edge by edge. With r = -40 and a step of 16 the first covered pixel is
        // 55 / 16 = 3; with r = 40 and a step of -16 the last is 40 / 16 = 2. A negative value
        // that does not grow empties the row.
        for (int e = 0; e < 3 && first <= last; ++e) {
            if (ex[e] > 0) {
                if (r[e] < 0)
                    first = std::max(first, (-r[e] + ex[e] - 1) / ex[e]);
            } else if (r[e] < 0) {
                last = -1;
            } else if (ex[e] < 0) {
                last = std::min(last, r[e] / -ex[e]);
            }
        }
        if (first > last)
            continue;
        S64 r0 = r[0] + ex[0] * first, r1 = r[1] + ex[1] * first, r2 = r[2] + ex[2] * first;
        if (spanFn) {
            // Inside the run each weight lies between 0 and the area, which was limited to 31 bits
            // for this path, so the casts keep the value.
            rows[nRows++] = {y, minX + static_cast<S32>(first), static_cast<S32>(last - first + 1),
                             static_cast<S32>(r1 + bias[1]), static_cast<S32>(r2 + bias[2])};
            // The array is full, so it is handed over and reused. The rows left at the end go out
            // after the loop.
            if (nRows == kSpanRows) {
                *frag.pixels += spanFn(m_span, spanTri, rows, nRows, static_cast<S32>(ex[1]), static_cast<S32>(ex[2]));
                nRows = 0;
            }
            continue;
        }
        const S32 xEnd = minX + static_cast<S32>(last);
        for (S32 x = minX + static_cast<S32>(first); x <= xEnd; ++x, r0 += ex[0], r1 += ex[1], r2 += ex[2]) {
            // Weights of v1 and v2 from the exact edge values (undo the top-left bias).
            const S64 w1 = r1 + bias[1], w2 = r2 + bias[2];
            // Only two weights are needed; that of v[0] is what remains to 1 and is implied by
            // working with differences from it.
            const F32 l1 = static_cast<F32>(w1) * invArea, l2 = static_cast<F32>(w2) * invArea;
            // Depth was already divided by w in toScreen and is linear on the screen, so it needs
            // no perspective correction.
            const F64 z = v[0]->z + static_cast<F64>(w1) * invAreaD * dz1 + static_cast<F64>(w2) * invAreaD * dz2;
            frag.z = depthValue(z);
            if (earlyZ) {
                // Depth first: hidden pixels cost no interpolation.
                const size_t at = static_cast<size_t>(y) * GX_EFB_WIDTH + x;
                // Must match the masking in shadeAndWrite, which skips its early test when zDone
                // is set.
                const U32 zq = g.pixelFmt == GX_PF_RGB565_Z16 ? (frag.z & 0xFFFF00) : frag.z;
                if (!gxCompare(g.zFunc, zq, m_z[at]))
                    continue;
                if (g.zUpdate)
                    m_z[at] = zq;
            }
            interpolateSlots(layout, base, c1, c2, l1, l2, vals, m_simd);
            if (needLod) {
                for (U32 t = 0; t < g.nTexGens; ++t) {
                    const int si = kSlotTex + t * 3;
                    const F32 S = vals[si], T = vals[si + 1], Q = vals[si + 2];
                    if (Q == 0.0f) {
                        lod[t] = 0.0f;
                        continue;
                    }
                    // Derivatives of the interpolated s, t and q. The quotient rule below turns
                    // them into derivatives of s / q and t / q, in which the common factor 1/w
                    // cancels.
                    const F32 dSx = dl1dx * d1[si] + dl2dx * d2[si], dSy = dl1dy * d1[si] + dl2dy * d2[si];
                    const F32 dTx = dl1dx * d1[si + 1] + dl2dx * d2[si + 1];
                    const F32 dTy = dl1dy * d1[si + 1] + dl2dy * d2[si + 1];
                    const F32 dQx = dl1dx * d1[si + 2] + dl2dx * d2[si + 2];
                    const F32 dQy = dl1dy * d1[si + 2] + dl2dy * d2[si + 2];
                    const F32 q2 = Q * Q;
                    const F32 dsx = (dSx * Q - S * dQx) / q2, dsy = (dSy * Q - S * dQy) / q2;
                    const F32 dtx = (dTx * Q - T * dQx) / q2, dty = (dTy * Q - T * dQy) / q2;
                    // In texels of the first map this coordinate feeds.
                    F32 w = 1.0f, h = 1.0f;
                    for (U32 s = 0; s < g.nTevs; ++s)
                        if (g.tev[s].coord == t && g.tev[s].map < 8) {
                            w = g.maps[g.tev[s].map].width;
                            h = g.maps[g.tev[s].map].height;
                            break;
                        }
                    // Squared length in texels of one pixel step across, and on the next line one
                    // step down. The larger one decides the level.
                    const F32 rx = (dsx * w) * (dsx * w) + (dtx * h) * (dtx * h);
                    const F32 ry = (dsy * w) * (dsy * w) + (dty * h) * (dty * h);
                    const F32 rho2 = std::max(rx, ry);
                    // Half the logarithm of the square is the logarithm of the length: 4 texels a
                    // pixel give 16 and level 2. A constant coordinate gets -16, which normally
                    // selects magnification.
                    lod[t] = rho2 > 0.0f ? 0.5f * std::log2(rho2) : -16.0f;
                }
            }
            frag.x = x;
            frag.y = y;
            (this->*m_shade)(frag);
        }
    }
    // Passes on the runs that did not fill a whole batch; without this the last rows of the
    // triangle would be missing.
    if (nRows)
        *frag.pixels += spanFn(m_span, spanTri, rows, nRows, static_cast<S32>(ex[1]), static_cast<S32>(ex[2]));
}

// Clips both ends, then steps along the longer axis. Its fragments reach the frame buffer
// directly, not through the bands.
void GXProcessor::drawLine(const GXVertex& a0, const GXVertex& b0) {
    if ((outcode(a0) | outcode(b0)) & 0x80)
        return;
    GXVertex a = a0, b = b0;
    for (int p = 0; p < 7; ++p) {
        const F32 da = clipDist(a, p), db = clipDist(b, p);
        if (da < 0.0f && db < 0.0f)
            return;
        // Each end is replaced in place by the crossing point. At most one end is outside at this
        // stage, so the divisor cannot be 0.
        if (da < 0.0f)
            lerpVertex(a, b, da / (da - db), a);
        else if (db < 0.0f)
            lerpVertex(b, a, db / (db - da), b);
    }
    const GXRegs& g = regs;
    const Layout& layout = m_layout;
    ScreenVertex s0, s1;
    toScreen(g, a, layout, s0);
    toScreen(g, b, layout, s1);
    const F32 dx = s1.sx - s0.sx, dy = s1.sy - s0.sy;
    // The register counts sixths of a pixel: 12 gives a width of 2, and anything below 12 still
    // draws one pixel.
    const S32 width = std::max<S32>(1, g.lineWidth / 6);
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    // Walk the pixel centres of the major axis from the first endpoint's pixel; the pixel holding
    // the second endpoint is left to the next segment. Sampling at the centres keeps a line between
    // pixel centres free of the gaps that sampling on pixel edges gives under rounding.
    const F32 major0 = xMajor ? s0.sx : s0.sy, major1 = xMajor ? s1.sx : s1.sy;
    const F32 dMajor = major1 - major0;
    const S32 first = static_cast<S32>(std::floor(major0));
    const S32 last = static_cast<S32>(std::floor(major1));
    const S32 dir = dMajor < 0.0f ? -1 : 1;
    // A line from pixel 10 to pixel 14 takes 4 steps and draws 10 to 13. One that stays within a
    // single pixel still draws it.
    const S32 steps = std::max<S32>(1, (last - first) * dir);
    const S32 sx0 = g.scissor[0] - g.scissorOffset[0], sy0 = g.scissor[1] - g.scissorOffset[1];
    F32 vals[kSlots];
    Fragment frag;
    frag.vals = vals;
    frag.lod = nullptr;
    frag.zDone = false;
    frag.pixels = &stats.pixels;
    ++stats.triangles;
    // One pixel per step along the major axis; the last pixel is left to the next segment.
    for (S32 i = 0; i < steps; ++i) {
        const S32 m = first + i * dir;
        // Position of the pixel centre along the line. The clamp stops the first centre, which can
        // lie before the start point, from extrapolating the attributes.
        const F32 t = dMajor == 0.0f ? 0.0f : std::clamp((static_cast<F32>(m) + 0.5f - major0) / dMajor, 0.0f, 1.0f);
        const F32 px = xMajor ? static_cast<F32>(m) + 0.5f : s0.sx + dx * t;
        const F32 py = xMajor ? s0.sy + dy * t : static_cast<F32>(m) + 0.5f;
        for (int k = 0; k < layout.n; ++k) {
            const int idx = layout.idx[k];
            vals[idx] = s0.slot[idx] + (s1.slot[idx] - s0.slot[idx]) * t;
        }
        const F64 z = s0.z + (s1.z - s0.z) * t;
        for (S32 o = 0; o < width; ++o) {
            // Spreads the width across the minor axis: 3 gives offsets -1, 0, 1, and an even width
            // puts its extra pixel on the positive side.
            const S32 off = o - (width - 1) / 2;
            const S32 x = static_cast<S32>(std::floor(px)) + (xMajor ? 0 : off);
            const S32 y = static_cast<S32>(std::floor(py)) + (xMajor ? off : 0);
            if (x < std::max(sx0, 0) || y < std::max(sy0, 0) || x >= std::min<S32>(sx0 + g.scissor[2], GX_EFB_WIDTH) ||
                y >= std::min<S32>(sy0 + g.scissor[3], GX_EFB_HEIGHT))
                continue;
            frag.x = x;
            frag.y = y;
            frag.z = depthValue(z);
            // Calls the general function because no early depth test was made here, and the fast
            // variants may count on one.
            shadeAndWrite(frag);
        }
    }
}

void GXProcessor::drawPoint(const GXVertex& v) {
    // A point is not clipped: being outside any plane drops it entirely. The guard band still lets
    // a centre lie off screen while part of the square is visible.
    if (outcode(v))
        return;
    const GXRegs& g = regs;
    const Layout& layout = m_layout;
    ScreenVertex s;
    toScreen(g, v, layout, s);
    const S32 size = std::max<S32>(1, g.pointSize / 6);
    // Centres the square on the point: size 3 at x = 10.5 starts at floor(9.5) = 9 and covers
    // pixels 9 to 11.
    const S32 x0 = static_cast<S32>(std::floor(s.sx - (size - 1) * 0.5f));
    const S32 y0 = static_cast<S32>(std::floor(s.sy - (size - 1) * 0.5f));
    const S32 sx0 = g.scissor[0] - g.scissorOffset[0], sy0 = g.scissor[1] - g.scissorOffset[1];
    Fragment frag;
    // All pixels of the point share the vertex's own slots, so nothing is interpolated.
    frag.vals = s.slot;
    frag.lod = nullptr;
    frag.zDone = false;
    frag.pixels = &stats.pixels;
    ++stats.triangles;
    for (S32 y = y0; y < y0 + size; ++y)
        for (S32 x = x0; x < x0 + size; ++x) {
            if (x < std::max(sx0, 0) || y < std::max(sy0, 0) || x >= std::min<S32>(sx0 + g.scissor[2], GX_EFB_WIDTH) ||
                y >= std::min<S32>(sy0 + g.scissor[3], GX_EFB_HEIGHT))
                continue;
            frag.x = x;
            frag.y = y;
            frag.z = depthValue(s.z);
            shadeAndWrite(frag);
        }
}

// ---- Copies -------------------------------------------------------------------------------------------

void GXProcessor::clearRect(const U16 rect[4]) {
    const GXRegs& g = regs;
    // Both corners are limited to the frame buffer, so a rectangle that starts outside becomes
    // empty and returns. The scissor plays no part in a clear.
    const U32 x0 = std::min<U32>(rect[0], GX_EFB_WIDTH), y0 = std::min<U32>(rect[1], GX_EFB_HEIGHT);
    const U32 x1 = std::min<U32>(rect[0] + rect[2], GX_EFB_WIDTH);
    const U32 y1 = std::min<U32>(rect[1] + rect[3], GX_EFB_HEIGHT);
    if (x0 >= x1 || y0 >= y1)
        return;
    U8 c[4] = {g.clearColor[0], g.clearColor[1], g.clearColor[2],
               g.pixelFmt == GX_PF_RGBA6_Z24 ? g.clearColor[3] : static_cast<U8>(255)};
    // keep marks the bits that survive. With colour updates off and alpha updates on it is
    // 0x00FFFFFF, so only the top byte changes.
    U32 keep = 0, set;
    if (!g.colorUpdate)
        keep |= 0x00FFFFFFu;
    if (!g.alphaUpdate)
        keep |= 0xFF000000u;
    std::memcpy(&set, c, 4);
    set &= ~keep;
    forRows(y1 - y0, [&](U32 first, U32 end) {
        for (U32 y = y0 + first; y < y0 + end; ++y) {
            U32* row = &m_color[static_cast<size_t>(y) * GX_EFB_WIDTH];
            if (keep == 0)
                std::fill(row + x0, row + x1, set);
            else if (keep != 0xFFFFFFFFu)
                for (U32 x = x0; x < x1; ++x)
                    row[x] = (row[x] & keep) | set;
            // Depth follows its own flag and is cleared even when both colour masks leave the
            // pixels alone.
            if (g.zUpdate)
                std::fill(&m_z[static_cast<size_t>(y) * GX_EFB_WIDTH + x0],
                          &m_z[static_cast<size_t>(y) * GX_EFB_WIDTH + x1], g.clearZ);
        }
    });
}

// Rows [0, n) in contiguous parts, one per worker; each row is written by one part only.
void GXProcessor::forRows(U32 n, const std::function<void(U32, U32)>& part) {
    // At least 16 rows a job unless fewer exist in total. An n of 0 still runs one job, with an
    // empty range.
    const U32 jobs = std::min<U32>(m_workers.threads(), std::max<U32>(n / 16, 1));
    m_workers.run(jobs, [&](unsigned job) { part(n * job / jobs, n * (job + 1) / jobs); });
}

namespace {

// Eight pixels at a time, whole pairs only, with the same integer arithmetic as the scalar loop:
// luma sums stay below 2^16 and chroma sums within a signed 16-bit lane. Returns the pixels done.
U32 copyLineYuv8(const U32* row, U32 width, U8* out) {
#if defined(__SSE2__)
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i lowHalf = _mm_set1_epi32(0xFFFF);
    const __m128i kYr = _mm_set1_epi16(66), kYg = _mm_set1_epi16(129), kYb = _mm_set1_epi16(25);
    // Each 32-bit constant holds two coefficients, the one for Cb in the low half and the one for
    // Cr in the high half. They must equal the factors in the scalar loop of copyDisplay.
    const __m128i kChromaR = _mm_set1_epi32(static_cast<S32>((112u << 16) | static_cast<U16>(-38)));
    const __m128i kChromaG =
        _mm_set1_epi32(static_cast<S32>((static_cast<U32>(static_cast<U16>(-94)) << 16) | static_cast<U16>(-74)));
    const __m128i kChromaB = _mm_set1_epi32(static_cast<S32>((static_cast<U32>(static_cast<U16>(-18)) << 16) | 112u));
    const __m128i k128 = _mm_set1_epi16(128), k16 = _mm_set1_epi16(16);
    U32 x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 4));
        const __m128i r = _mm_packs_epi32(_mm_and_si128(lo, byteMask), _mm_and_si128(hi, byteMask));
        const __m128i g = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 8), byteMask),
                                          _mm_and_si128(_mm_srli_epi32(hi, 8), byteMask));
        const __m128i b = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 16), byteMask),
                                          _mm_and_si128(_mm_srli_epi32(hi, 16), byteMask));
        // The largest luma sum is 220 * 255 + 128 = 56228. That exceeds a signed lane but fits an
        // unsigned one, so the shift that follows has to be the logical one.
        __m128i y = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, kYr), _mm_mullo_epi16(g, kYg)),
                                  _mm_add_epi16(_mm_mullo_epi16(b, kYb), k128));
        y = _mm_add_epi16(_mm_srli_epi16(y, 8), k16);
        // Pair averages, copied into both halves of each 32-bit lane: Cb is computed in the low
        // half and Cr in the high half.
        const auto average = [&](__m128i c) {
            const __m128i avg = _mm_srli_epi32(_mm_add_epi32(_mm_and_si128(c, lowHalf), _mm_srli_epi32(c, 16)), 1);
            return _mm_or_si128(avg, _mm_slli_epi32(avg, 16));
        };
        __m128i c =
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(average(r), kChromaR), _mm_mullo_epi16(average(g), kChromaG)),
                          _mm_add_epi16(_mm_mullo_epi16(average(b), kChromaB), k128));
        // Chroma sums can be negative, so this shift keeps the sign before 128 moves the result
        // into 0..255.
        c = _mm_add_epi16(_mm_srai_epi16(c, 8), k128);
        // Interleaving luma with the Cb and Cr halves gives the byte order Y Cb Y Cr, the same as
        // the scalar loop writes.
        const __m128i bytes = _mm_packus_epi16(_mm_unpacklo_epi16(y, c), _mm_unpackhi_epi16(y, c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 2), bytes);
    }
    return x;
#else
    (void)row, (void)width, (void)out;
    return 0;
#endif
}

} // namespace

// Converts the source rectangle line by line, repeating or skipping rows for the vertical scale.
// The clear comes last, because it overwrites the pixels being read, and it happens even without a
// destination.
void GXProcessor::copyDisplay(U8* dest, bool clear) {
    const GXRegs& g = regs;
    const U32 srcX = g.dispSrc[0], srcY = g.dispSrc[1];
    // An origin beyond the frame buffer leaves a size of 0, and the copy is skipped.
    const U32 srcW = std::min<U32>(g.dispSrc[2], GX_EFB_WIDTH - std::min<U32>(srcX, GX_EFB_WIDTH));
    const U32 srcH = std::min<U32>(g.dispSrc[3], GX_EFB_HEIGHT - std::min<U32>(srcY, GX_EFB_HEIGHT));
    // External frame-buffer lines are whole multiples of 16 pixels, as the video output reads them.
    const U32 stride = ((g.dispDst[0] ? g.dispDst[0] : srcW) + 15u) & ~15u;
    const U32 lines = srcH ? static_cast<U32>(std::lround(srcH * std::clamp(g.yScale, 0.1f, 10.0f))) : 0;
    if (dest && srcW && srcH) {
        // The external frame buffer holds Y Cb Y Cr pairs (ITU-R 601, studio range); chroma is the
        // average of the pair.
        const bool simd = !gxScalarOnly();
        forRows(lines, [&](U32 first, U32 end) {
            for (U32 line = first; line < end; ++line) {
                const U32 y = srcY + std::min<U32>(static_cast<U32>(static_cast<U64>(line) * srcH / lines), srcH - 1);
                const U32* row = &m_color[static_cast<size_t>(y) * GX_EFB_WIDTH + srcX];
                U8* out = dest + static_cast<size_t>(line) * stride * 2;
                const U32 width = std::min(srcW, stride);
                // The vector part returns a multiple of 8, so the scalar loop continues on the
                // first pixel of a pair.
                U32 x = simd ? copyLineYuv8(row, width, out) : 0;
                for (; x < width; x += 2) {
                    // With an odd source width the last pixel is paired with itself instead of
                    // reading beyond the rectangle.
                    const U32 c0 = row[x], c1 = row[std::min(x + 1, srcW - 1)];
                    const S32 r0 = c0 & 255, g0 = (c0 >> 8) & 255, b0 = (c0 >> 16) & 255;
                    const S32 r1 = c1 & 255, g1 = (c1 >> 8) & 255, b1 = (c1 >> 16) & 255;
                    const S32 r = (r0 + r1) >> 1, gg = (g0 + g1) >> 1, b = (b0 + b1) >> 1;
                    // Black gives 16 and white gives 219 + 16 = 235, the limits of studio range.
                    out[x * 2] = static_cast<U8>(((66 * r0 + 129 * g0 + 25 * b0 + 128) >> 8) + 16);
                    out[x * 2 + 1] = static_cast<U8>(((-38 * r - 74 * gg + 112 * b + 128) >> 8) + 128);
                    if (x + 1 < width) {
                        out[x * 2 + 2] = static_cast<U8>(((66 * r1 + 129 * g1 + 25 * b1 + 128) >> 8) + 16);
                        out[x * 2 + 3] = static_cast<U8>(((112 * r - 94 * gg - 18 * b + 128) >> 8) + 128);
                    }
                }
            }
        });
    }
    if (clear)
        clearRect(g.dispSrc);
}

void GXProcessor::copyTexture(U8* dest, bool clear) {
    const GXRegs& g = regs;
    // The size is cut to the frame buffer, and the encoder receives the reduced size instead of
    // the one in the register.
    U32 w = std::min<U32>(g.texSrc[2], GX_EFB_WIDTH - std::min<U32>(g.texSrc[0], GX_EFB_WIDTH));
    U32 h = std::min<U32>(g.texSrc[3], GX_EFB_HEIGHT - std::min<U32>(g.texSrc[1], GX_EFB_HEIGHT));
    if (dest && w && h) {
        GXHostVector<U8> rgba(static_cast<size_t>(w) * h * 4);
        for (U32 y = 0; y < h; ++y)
            for (U32 x = 0; x < w; ++x) {
                U8* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
                std::memcpy(p, &m_color[static_cast<size_t>(g.texSrc[1] + y) * GX_EFB_WIDTH + g.texSrc[0] + x], 4);
                // Without stored alpha the copy is made opaque, in line with how blending reads
                // such a pixel.
                if (g.pixelFmt != GX_PF_RGBA6_Z24)
                    p[3] = 255;
            }
        // Halving needs two pixels each way, so a side of 1 keeps the image at full size. With an
        // odd size the last column or row is left out: 5 becomes 2.
        if (g.texCopyMip && w > 1 && h > 1) {
            // Box filter to half size.
            const U32 hw = w / 2, hh = h / 2;
            GXHostVector<U8> half(static_cast<size_t>(hw) * hh * 4);
            for (U32 y = 0; y < hh; ++y)
                for (U32 x = 0; x < hw; ++x)
                    for (int i = 0; i < 4; ++i) {
                        const U32 s = rgba[((2 * y) * w + 2 * x) * 4 + i] + rgba[((2 * y) * w + 2 * x + 1) * 4 + i] +
                                      rgba[((2 * y + 1) * w + 2 * x) * 4 + i] +
                                      rgba[((2 * y + 1) * w + 2 * x + 1) * 4 + i];
                        // Adding 2 before dividing by 4 rounds the average to the nearest value.
                        half[(y * hw + x) * 4 + i] = static_cast<U8>((s + 2) / 4);
                    }
            // The half-size image takes over rgba, so the encoder below needs no separate case.
            rgba.swap(half);
            w = hw;
            h = hh;
        }
        if (!gxEncodeTexture(g.texCopyFmt, rgba.data(), w, h, dest))
            ++stats.badCommands;
        m_texCache.clear(); // the copy may overwrite a texture in use
    }
    // Clearing has to follow the read above, since both use the same pixels.
    if (clear)
        clearRect(g.texSrc);
}
