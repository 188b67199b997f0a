/*
 * Draws small pictures through the GX and GD calls and reads them back. begin2D or begin3D has to
 * come first: both run the shared setup, which resets the processor, loads identity matrices and
 * clears the buffer, and then add their own projection. After that draw streams vertices into the
 * write-gather pipe, and capture copies a corner of the frame buffer out for comparing or hashing.
 * Textured draws also need bindTexture and modulateTexture, since the setup leaves one untextured
 * stage.
 */
#include "GXTestScene.h"

#include "sdk/gx/GXHost.h"

#include <cmath>
#include <cstring>

namespace scene {

namespace {

std::vector<U8> g_xfb(640 * 528 * 2);

void identity(Mtx m) {
    // An array parameter is really a pointer, so sizeof(m) would clear too little; the type gives
    // the full size.
    std::memset(m, 0, sizeof(Mtx));
    m[0][0] = m[1][1] = m[2][2] = 1.0f;
}

void common(GXColor clearColor) {
    gxHostReset();
    GXInit(nullptr, 256 * 1024);
    GXSetViewport(0, 0, 640, 480, 0, 1);
    GXSetScissor(0, 0, 640, 480);
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    Mtx m;
    identity(m);
    GDLoadPosMtxImm(m, GX_PNMTX0);
    GDLoadNrmMtxImm(m, GX_PNMTX0);
    GDLoadTexMtxImm(m, GX_TEXMTX0, GX_MTX2x4);
    GDSetCurrentMtx(GX_PNMTX0, GX_TEXMTX0, GX_IDENTITY, GX_IDENTITY, GX_IDENTITY, GX_IDENTITY, GX_IDENTITY, GX_IDENTITY,
                    GX_IDENTITY);
    // Lighting is off and the material comes from the vertex, so the rasterised colour is what
    // draw sends.
    GDSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GDSetCullMode(GX_CULL_NONE);
    GDSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GDSetFog(GX_FOG_NONE, 0, 1, 0, 1, GXColor{0, 0, 0, 0});
    passColor();
    clear(clearColor, 0);
}

} // namespace

// The fill happens as part of the display copy. Colour, alpha and depth writes are switched on
// first because GX applies those masks to the copy's clear too. Blending and the depth test are
// off afterwards, so a test that needs either sets it after this call.
void clear(GXColor color, U32 z) {
    GDSetBlendModeEtc(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR, GX_TRUE, GX_TRUE, GX_FALSE);
    GDSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    GXSetCopyClear(color, z);
    GXCopyDisp(g_xfb.data(), GX_TRUE);
    GDSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
}

void begin2D(GXColor clearColor) {
    common(clearColor);
    // Pixel coordinates, y down, z in 0..-1.
    Mtx44 p = {};
    // x = 0 gives -1, 320 gives 0 and 640 gives 1; y runs from 1 at row 0 to -1 at row 480.
    p[0][0] = 2.0f / 640.0f;
    p[0][3] = -1.0f;
    p[1][1] = -2.0f / 480.0f;
    p[1][3] = 1.0f;
    p[2][2] = -1.0f;
    p[3][3] = 1.0f;
    GDSetProjection(p, GX_ORTHOGRAPHIC);
}

void begin3D(GXColor clearColor) {
    common(clearColor);
    // A square view in the captured corner.
    GXSetViewport(0, 0, kSize, kSize, 0, 1);
    const F32 n = 1.0f, f = 100.0f, t = std::tan(30.0f * 3.14159265f / 180.0f) * n;
    Mtx44 p = {};
    p[0][0] = n / t;
    p[1][1] = n / t;
    // With w = -z, z = -1 gives (-1.02 + 2.02) / 1 = 1 and z = -100 gives (-102.02 + 2.02) / 100 =
    // -1, so nearer points get the larger depth.
    p[2][2] = (f + n) / (f - n);
    p[2][3] = 2 * f * n / (f - n);
    p[3][2] = -1.0f;
    GDSetProjection(p, GX_PERSPECTIVE);
}

void useFormat(bool color, bool tex) {
    const GXAttrType texDesc[1] = {GX_DIRECT};
    GDSetVtxDesc(GX_DIRECT, GX_NONE, color ? GX_DIRECT : GX_NONE, GX_NONE, texDesc, tex ? 1 : 0);
}

void draw(GXPrimitive prim, const std::vector<Vtx>& v, bool color, bool tex) {
    useFormat(color, tex);
    // What follows must match the descriptor just set, in attribute order: 12 bytes of position,
    // then 4 of colour and 8 of texture coordinate if chosen. The count is 16 bits wide, so v may
    // hold at most 65,535 vertices.
    GXWGFifo.u8(static_cast<U8>(static_cast<U8>(prim) | static_cast<U8>(GX_VTXFMT0)));
    GXWGFifo.u16(static_cast<U16>(v.size()));
    for (const Vtx& p : v) {
        GXWGFifo.f32(p.x);
        GXWGFifo.f32(p.y);
        GXWGFifo.f32(p.z);
        if (color) {
            GXWGFifo.u8(p.r);
            GXWGFifo.u8(p.g);
            GXWGFifo.u8(p.b);
            GXWGFifo.u8(p.a);
        }
        if (tex) {
            GXWGFifo.f32(p.s);
            GXWGFifo.f32(p.t);
        }
    }
}

void passColor() {
    GDSetGenMode(0, 1, 1);
    GDSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL,
                  GX_COLOR_NULL);
    GDSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
}

void modulateTexture() {
    GDSetGenMode(1, 1, 1);
    GDSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_FALSE, GX_PTIDENTITY);
    GDSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GDSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
}

void bindTexture(const void* image, U16 w, U16 h, GXTexFmt fmt, GXTexFilter filter) {
    GDSetTexLookupMode(GX_TEXMAP0, GX_CLAMP, GX_CLAMP, filter, filter, 0, 0, 0, GX_FALSE, GX_TRUE, GX_ANISO_1);
    GDSetTexImgAttr(GX_TEXMAP0, w, h, fmt);
    GDSetTexImgPtr(GX_TEXMAP0, image);
    GDSetTexCoordScale2(GX_TEXCOORD0, w, GX_FALSE, h, GX_FALSE);
    // A new image may sit at an address used before, and the texture cache could otherwise still
    // serve the old texels.
    GXInvalidateTexAll();
}

std::vector<U8> capture(U32 size) {
    std::vector<U8> efb;
    U32 w = 0, h = 0;
    // w is the row stride of the whole buffer, so rows are copied one by one; size must not exceed
    // w or h.
    gxHostReadEfb(efb, w, h);
    std::vector<U8> out(static_cast<size_t>(size) * size * 4);
    for (U32 y = 0; y < size; ++y)
        std::memcpy(&out[static_cast<size_t>(y) * size * 4], &efb[static_cast<size_t>(y) * w * 4], size * 4);
    return out;
}

U64 hash(const std::vector<U8>& data) {
    U64 h = 1469598103934665603ull;
    for (U8 b : data)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

} // namespace scene

namespace scene {

void makeTexture(TexImage& out, U32 format, U32 w, U32 h, const std::vector<U8>& rgba, U32 flags, S32 altFormat) {
    out.tex = TZuvedTexture{};
    out.tex.width = w;
    out.tex.height = h;
    out.tex.format = format;
    out.tex.altFormat = altFormat;
    out.tex.flags = flags;
    U32 mainSize = 0, altSize = 0;
    zuvedCalculateTextureSize(&out.tex, 0, &mainSize, &altSize);
    // Storage is sized before its address is taken, as assign may reallocate. tex points into
    // these vectors, so a copied TexImage would still refer to the original's storage.
    out.main.assign(mainSize, 0);
    out.alt.assign(altSize, 0);
    out.tex.image = out.main.data();
    out.tex.imageSize = mainSize;
    out.tex.altImage = altSize ? out.alt.data() : nullptr;
    out.tex.altSize = altSize;
    swizzleTexture(&out.tex, rgba.data(), 0);
}

std::vector<U8> testPicture(U32 w, U32 h) {
    // Both sides must be at least 2, since the ramps divide by w - 1 and h - 1.
    std::vector<U8> p(static_cast<size_t>(w) * h * 4);
    for (U32 y = 0; y < h; ++y)
        for (U32 x = 0; x < w; ++x) {
            U8* t = &p[(static_cast<size_t>(y) * w + x) * 4];
            const bool check = ((x / 2) + (y / 2)) & 1;
            t[0] = static_cast<U8>(x * 255 / (w - 1));
            t[1] = static_cast<U8>(y * 255 / (h - 1));
            t[2] = check ? 255 : 40;
            t[3] = static_cast<U8>(((x + y) * 255) / (w + h - 2));
        }
    return p;
}

} // namespace scene
