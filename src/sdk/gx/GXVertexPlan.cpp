/*
 * Turns the packed vertices of a draw command into clip-space vertices with lit colours and
 * texture coordinates. build() walks the vertex descriptor once and leaves a list of attribute
 * readers along with the matrices, materials and channel modes. transform() runs that list for
 * each vertex into a flat block of 30 floats, then derives position, colours and texture
 * coordinates from the block. Lights and texture matrices are reached through pointers into the
 * registers, so these must outlive the plan and stay unchanged from build() until the last
 * transform().
 */
#include "sdk/gx/GXVertexPlan.h"

#include "sdk/gx/GXProcessor.h"
#include "sdk/gx/GXTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Unlisted types count as 4-byte floats, as in the default case of readComp(). The two switches
// must agree, or offsets drift away from what is read.
U32 compSize(U8 type) {
    switch (type) {
    case GX_U8:
    case GX_S8:
        return 1;
    case GX_U16:
    case GX_S16:
        return 2;
    default:
        return 4;
    }
}

// GX_RGBX8 falls into the 4-byte default: its last byte takes up room in the vertex although
// readColor() ignores it.
U32 colorSize(U8 type) {
    switch (type) {
    case GX_RGB565:
    case GX_RGBA4:
        return 2;
    case GX_RGB8:
    case GX_RGBA6:
        return 3;
    default:
        return 4;
    }
}

// Packed vertices give no alignment, hence memcpy for the wider types. These are taken in host
// byte order, so the data must already be in that order.
F32 readComp(const U8* p, U8 type, F32 scale) {
    switch (type) {
    case GX_U8:
        return p[0] * scale;
    case GX_S8:
        return static_cast<S8>(p[0]) * scale;
    case GX_U16: {
        U16 v;
        std::memcpy(&v, p, 2);
        return v * scale;
    }
    case GX_S16: {
        S16 v;
        std::memcpy(&v, p, 2);
        return v * scale;
    }
    default: {
        F32 v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

// Gives components as floats from 0 to 255, not 0 to 1. The block starts opaque, so the three-byte
// copy for GX_RGB8 and GX_RGBX8 leaves alpha at 255.
void readColor(const U8* p, U8 type, F32 out[4]) {
    U8 c[4] = {0, 0, 0, 255};
    switch (type) {
    case GX_RGB565: {
        U16 v;
        std::memcpy(&v, p, 2);
        gxDecodeRGB565(v, c);
        break;
    }
    case GX_RGB8:
    case GX_RGBX8:
        c[0] = p[0], c[1] = p[1], c[2] = p[2];
        break;
    case GX_RGBA4: {
        U16 v;
        std::memcpy(&v, p, 2);
        // Multiplying by 17 repeats the nibble in both halves of the byte: 8 becomes 136 (0x88)
        // and 15 becomes 255.
        c[0] = static_cast<U8>(((v >> 12) & 15) * 17);
        c[1] = static_cast<U8>(((v >> 8) & 15) * 17);
        c[2] = static_cast<U8>(((v >> 4) & 15) * 17);
        c[3] = static_cast<U8>((v & 15) * 17);
        break;
    }
    case GX_RGBA6: {
        const U32 v = (p[0] << 16) | (p[1] << 8) | p[2];
        for (int i = 0; i < 4; ++i) {
            // Red sits in the top six of the 24 bits. Repeating the upper two bits at the bottom
            // fills the byte range: 32 gives 128 | 2 = 130, and 63 gives 252 | 3 = 255.
            const U32 six = (v >> (18 - 6 * i)) & 63;
            c[i] = static_cast<U8>((six << 2) | (six >> 4));
        }
        break;
    }
    default:
        std::memcpy(c, p, 4);
        break;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = c[i];
}

F32 dot3(const F32* a, const F32* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Bytes of an attribute read directly from the vertex.
U32 attrSize(U32 attr, const GXAttrFmtReg& f) {
    if (attr == GX_VA_POS)
        return (f.cnt == GX_POS_XY ? 2 : 3) * compSize(f.type);
    // A nonzero cnt means nine components. build() reads just the first three, but the size must
    // cover all nine so that later attributes are found.
    if (attr == GX_VA_NRM)
        return (f.cnt ? 9 : 3) * compSize(f.type);
    if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1)
        return colorSize(f.type);
    return (f.cnt == GX_TEX_S ? 1 : 2) * compSize(f.type);
}

} // namespace

// An indexed attribute costs only its index. Direct XYZ floats (12), an 8-bit normal index (1) and
// a direct four-byte colour (4) make 17 bytes. build() must add up the same sizes for m_size.
U32 gxVertexSize(const GXRegs& g, U8 fmt) {
    U32 size = 0;
    for (U32 attr = GX_VA_POS; attr < GX_VA_MAX_ATTR; ++attr) {
        const U8 type = g.vcd[attr];
        if (type == GX_NONE)
            continue;
        size += type == GX_INDEX8 ? 1 : type == GX_INDEX16 ? 2 : attrSize(attr, g.vat[fmt][attr]);
    }
    return size;
}

// The fixed arrays need nChans to be at most 2 and nTexGens at most 8; neither is checked here.
void GXVertexPlan::build(const GXRegs& g, U8 fmt) {
    m_regs = &g;
    m_nAttrs = 0;
    U32 offset = 0;
    for (U32 attr = GX_VA_POS; attr < GX_VA_MAX_ATTR; ++attr) {
        const U8 type = g.vcd[attr];
        if (type == GX_NONE)
            continue;
        const GXAttrFmtReg& f = g.vat[fmt][attr];
        Attr& a = m_attrs[m_nAttrs++];
        a.offset = static_cast<U16>(offset);
        a.index = type == GX_INDEX8 ? 1 : type == GX_INDEX16 ? 2 : 0;
        a.base = a.index ? g.arrayBase[attr] : nullptr;
        a.stride = g.arrayStride[attr];
        a.type = f.type;
        a.f32 = compSize(f.type) == 4;
        // frac is the number of fraction bits: with frac 8 the scale is 1/256, so a raw 384 reads
        // as 1.5.
        a.scale = 1.0f / static_cast<F32>(1u << f.frac);
        if (attr == GX_VA_POS) {
            a.count = f.cnt == GX_POS_XY ? 2 : 3;
            a.dst = kPos;
        } else if (attr == GX_VA_NRM) {
            // Normals of the byte and short types carry 6 and 14 fraction bits.
            a.count = 3;
            a.dst = kNrm;
            a.scale = f.type == GX_S8 ? 1.0f / 64 : f.type == GX_S16 ? 1.0f / 16384 : 1.0f;
        } else if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) {
            // A count of 0 is what sends transform() to readColor() instead of the component
            // readers.
            a.count = 0;
            a.dst = static_cast<U8>(kClr + (attr - GX_VA_CLR0) * 4);
        } else {
            a.count = f.cnt == GX_TEX_S ? 1 : 2;
            a.dst = static_cast<U8>(kTex + (attr - GX_VA_TEX0) * 2);
        }
        // The offset advances even when the entry is dropped just below, because the index bytes
        // are still present in the vertex.
        offset += a.index ? a.index : attrSize(attr, f);
        // An index into a missing array leaves the attribute at its default.
        if (a.index && !a.base)
            --m_nAttrs;
    }
    m_size = offset;

    // Values for attributes the vertex lacks: normal (0, 0, 1), opaque white colours, and zero for
    // the rest.
    std::fill(m_defaults, m_defaults + kValues, 0.0f);
    m_defaults[kNrm + 2] = 1.0f;
    std::fill(m_defaults + kClr, m_defaults + kTex, 255.0f);
    // curPosMtx is a row number, not a matrix number: three rows of four are copied starting
    // there.
    std::memcpy(m_pos, g.posMem[g.curPosMtx], sizeof(m_pos));
    std::memcpy(m_nrm, g.nrmMem[std::min<int>(g.curPosMtx, 29)], sizeof(m_nrm));
    std::memcpy(m_proj, g.proj, sizeof(m_proj));
    m_perspective = g.projType == GX_PERSPECTIVE;
    m_nChans = g.nChans;
    m_nTexGens = g.nTexGens;
    for (U32 c = 0; c < m_nChans; ++c) {
        // Control registers 0 and 1 hold the colour part of the two channels, 2 and 3 the alpha
        // part, so c + 2 is the alpha control of channel c.
        m_unlit[c] = !g.chanCtrl[c].enable && !g.chanCtrl[c + 2].enable;
        for (int i = 0; i < 4; ++i)
            m_fromVertex[c][i] = g.chanCtrl[c + (i == 3 ? 2 : 0)].matSrc == GX_SRC_VTX;
        for (int part = 0; part < 2; ++part) {
            const GXChanCtrlReg& ctl = g.chanCtrl[c + part * 2];
            Channel& ch = m_chan[c][part];
            ch.lit = ctl.enable != 0;
            ch.matVtx = ctl.matSrc == GX_SRC_VTX;
            ch.ambVtx = ctl.ambSrc == GX_SRC_VTX;
            ch.first = part ? 3 : 0;
            ch.last = part ? 4 : 3;
            for (int i = 0; i < 4; ++i) {
                ch.mat[i] = g.chanMat[c][i];
                ch.amb[i] = g.chanAmb[c][i];
            }
            ch.lightMask = ctl.lightMask;
            ch.diffFn = ctl.diffFn;
            ch.attnFn = ctl.attnFn;
        }
    }
    for (U32 k = 0; k < m_nTexGens; ++k) {
        const GXTexGenReg& tg = g.texGen[k];
        TexGen& t = m_texGen[k];
        t.src = -1;
        t.normal = tg.src == GX_TG_NRM;
        if (tg.src == GX_TG_POS)
            t.src = kPos;
        else if (tg.src == GX_TG_NRM)
            t.src = kNrm;
        else if (tg.src >= GX_TG_TEX0 && tg.src <= GX_TG_TEX7)
            t.src = static_cast<S8>(kTex + (tg.src - GX_TG_TEX0) * 2);
        t.rows3 = tg.func == GX_TG_MTX3x4;
        t.normalize = tg.normalize != 0;
        t.mtx = &g.posMem[g.curTexMtx[k]];
        // Post matrices are numbered from 64 by row: 67 selects row 3. The cap at 61 keeps the
        // three rows read by transform() within rows 0 to 63.
        t.post = tg.postMtx != GX_PTIDENTITY && tg.postMtx >= GX_PTTEXMTX0 ? &g.postMem[std::min<int>(tg.postMtx - 64, 61)]
                                                                           : nullptr;
    }
}

// data must hold at least size() bytes, and every index must lie inside its array, as no bounds
// are tested.
void GXVertexPlan::transform(const U8* data, GXVertex& out) const {
    F32 in[kValues];
    std::memcpy(in, m_defaults, sizeof(in));
    for (U32 k = 0; k < m_nAttrs; ++k) {
        const Attr& a = m_attrs[k];
        const U8* src = data + a.offset;
        if (a.index) {
            U32 index = src[0];
            if (a.index == 2) {
                U16 v;
                std::memcpy(&v, src, 2);
                index = v;
            }
            src = a.base + static_cast<size_t>(index) * a.stride;
        }
        F32* dst = in + a.dst;
        if (a.count == 0)
            readColor(src, a.type, dst);
        else if (a.f32) {
            // Floats take no scale, so their bits are copied unchanged.
            std::memcpy(dst, src, 4);
            if (a.count > 1)
                std::memcpy(dst + 1, src + 4, 4);
            if (a.count > 2)
                std::memcpy(dst + 2, src + 8, 4);
        } else
            for (int i = 0; i < a.count; ++i)
                dst[i] = readComp(src + i * compSize(a.type), a.type, a.scale);
    }
    const F32* pos = in + kPos;
    const F32* nrm = in + kNrm;
    out = GXVertex{};

    // Position to eye space, then to clip space.
    F32 eye[3];
    for (int r = 0; r < 3; ++r)
        eye[r] = m_pos[r][0] * pos[0] + m_pos[r][1] * pos[1] + m_pos[r][2] * pos[2] + m_pos[r][3];
    const F32* pr = m_proj;
    if (m_perspective) {
        out.clip[0] = pr[0] * eye[0] + pr[1] * eye[2];
        out.clip[1] = pr[2] * eye[1] + pr[3] * eye[2];
        // Visible points have negative eye z, so w comes out positive in front of the eye: z = -5
        // gives w = 5.
        out.clip[3] = -eye[2];
    } else {
        out.clip[0] = pr[0] * eye[0] + pr[1];
        out.clip[1] = pr[2] * eye[1] + pr[3];
        out.clip[3] = 1.0f;
    }
    out.clip[2] = pr[4] * eye[2] + pr[5];
    out.eyeZ = -eye[2];

    // Colour channels: lit or passed through, colour and alpha separately.
    const GXRegs& g = *m_regs;
    // The eye-space normal is worked out at the first lit part and reused for the others. It is
    // not brought back to unit length, so scaling in the normal matrix carries into the diffuse
    // term.
    bool haveNormal = false;
    F32 en[3];
    for (U32 c = 0; c < m_nChans; ++c) {
        const F32* clr = in + kClr + c * 4;
        for (int part = 0; part < 2; ++part) {
            // With both parts unlit, this one pass writes all four components, and the break skips
            // the alpha pass.
            if (m_unlit[c]) {
                for (int i = 0; i < 4; ++i)
                    out.color[c][i] = m_fromVertex[c][i] ? clr[i] : m_chan[c][i == 3].mat[i];
                break;
            }
            const Channel& ch = m_chan[c][part];
            const int first = ch.first, last = ch.last;
            if (!ch.lit) {
                for (int i = first; i < last; ++i)
                    out.color[c][i] = ch.matVtx ? clr[i] : ch.mat[i];
                continue;
            }
            if (!haveNormal) {
                for (int r = 0; r < 3; ++r)
                    en[r] = m_nrm[r][0] * nrm[0] + m_nrm[r][1] * nrm[1] + m_nrm[r][2] * nrm[2];
                haveNormal = true;
            }
            F32 sum[4];
            // The sum works in units of 1.0 and starts from the ambient term. Ambient 51 (0.2)
            // plus a 255 light at diffuse 0.5 gives 0.7, which turns a material of 200 into 140.
            for (int i = first; i < last; ++i)
                sum[i] = (ch.ambVtx ? clr[i] : ch.amb[i]) * (1.0f / 255.0f);
            for (int l = 0; l < 8; ++l) {
                if (!(ch.lightMask & (1u << l)))
                    continue;
                const GXLightReg& lt = g.lights[l];
                F32 ld[3] = {lt.pos[0] - eye[0], lt.pos[1] - eye[1], lt.pos[2] - eye[2]};
                const F32 dist2 = dot3(ld, ld);
                const F32 dist = std::sqrt(dist2);
                // A light exactly at the vertex has no direction; ld then stays zero instead of
                // becoming NaN.
                if (dist > 0.0f)
                    for (F32& v : ld)
                        v /= dist;
                F32 diff = 1.0f;
                if (ch.diffFn != GX_DF_NONE) {
                    // Without GX_DF_CLAMP a light behind the surface gives a negative value and
                    // darkens the sum.
                    diff = dot3(en, ld);
                    if (ch.diffFn == GX_DF_CLAMP)
                        diff = std::max(diff, 0.0f);
                }
                F32 attn = 1.0f;
                if (ch.attnFn == GX_AF_SPOT) {
                    const F32 cs2 = dot3(ld, lt.dir);
                    const F32 aa = std::max(lt.a[0] + lt.a[1] * cs2 + lt.a[2] * cs2 * cs2, 0.0f);
                    // The angle polynomial is divided by the distance polynomial. A denominator of
                    // zero or less switches the light off rather than dividing by it.
                    const F32 den = lt.k[0] + lt.k[1] * dist + lt.k[2] * dist2;
                    attn = den > 0.0f ? aa / den : 0.0f;
                }
                for (int i = first; i < last; ++i)
                    sum[i] += lt.color[i] * (1.0f / 255.0f) * diff * attn;
            }
            // Clamping waits until all lights are in, so negative and excess contributions can
            // still cancel out.
            for (int i = first; i < last; ++i)
                out.color[c][i] = (ch.matVtx ? clr[i] : ch.mat[i]) * std::clamp(sum[i], 0.0f, 1.0f);
        }
    }

    // Texture coordinate generation.
    for (U32 k = 0; k < m_nTexGens; ++k) {
        const TexGen& tg = m_texGen[k];
        // Texture coordinates replace the first two values, giving (s, t, 1, 1). Position fills
        // three and keeps w = 1, while a normal sets w to 0 so the matrix's translation column has
        // no effect.
        F32 src[4] = {0, 0, 1, 1};
        if (tg.src >= kTex) {
            src[0] = in[tg.src], src[1] = in[tg.src + 1];
        } else if (tg.src >= 0) {
            src[0] = in[tg.src], src[1] = in[tg.src + 1], src[2] = in[tg.src + 2];
            if (tg.normal)
                src[3] = 0;
        }
        const F32(*tm)[4] = tg.mtx;
        F32 st[3];
        st[0] = tm[0][0] * src[0] + tm[0][1] * src[1] + tm[0][2] * src[2] + tm[0][3] * src[3];
        st[1] = tm[1][0] * src[0] + tm[1][1] * src[1] + tm[1][2] * src[2] + tm[1][3] * src[3];
        st[2] = tg.rows3 ? tm[2][0] * src[0] + tm[2][1] * src[1] + tm[2][2] * src[2] + tm[2][3] * src[3] : 1.0f;
        if (tg.normalize) {
            // The length covers all three values, including the constant 1 when there is no third
            // row.
            const F32 len = std::sqrt(dot3(st, st));
            if (len > 0.0f)
                for (F32& v : st)
                    v /= len;
        }
        if (tg.post) {
            const F32(*pt)[4] = tg.post;
            // Each output row needs all three old values, so st is overwritten only after the
            // loop.
            F32 o[3];
            for (int r = 0; r < 3; ++r)
                o[r] = pt[r][0] * st[0] + pt[r][1] * st[1] + pt[r][2] * st[2] + pt[r][3];
            std::memcpy(st, o, sizeof(st));
        }
        out.tex[k][0] = st[0];
        out.tex[k][1] = st[1];
        out.tex[k][2] = st[2];
    }
}
