// The command stream of the graphics processor, as written through the write-gather pipe into the
// FIFO, into display lists and into the immediate-mode vertex ring. All numbers are in host byte
// order and need no alignment; addresses are 64-bit host pointers.
//
//   command       bytes  layout
//   ------------  -----  -----------------------------------------------------------------------
//   NOP               1  0x00
//   STATE         4 + n  0x10, register id (u8), payload length n (u16), payload (fields below)
//   CALL_DL          13  0x40, list address (u64), list size in bytes (u32)
//   INVAL_VTX         1  0x48 (vertex cache invalidate; nothing is cached, kept for the stream)
//   DRAW      3 + c * v  primitive | vertex format (u8, 0x80..0xBF), vertex count c (u16), then
//                        c vertices of v bytes: for each attribute present in the vertex
//                        descriptor, in the order position, normal, colour 0, colour 1, texture
//                        coordinates 0..7: direct data in the vertex format's component type, or an
//                        8/16-bit index into the attribute's array (arrays are read in host order)
//
// STATE payloads are the fields of the setter of the same name, in argument order, each as
// u8 / u16 / u32 / f32 / u64 as the builder below wrote it; GXProcessor.cpp reads them back.
#pragma once

#include "platform/types.h"

#include <cstring>

enum GXCmdOpcode : U8 {
    GX_CMD_NOP = 0x00,
    GX_CMD_STATE = 0x10,
    GX_CMD_CALL_DL = 0x40,
    GX_CMD_INVAL_VTX = 0x48,
    GX_CMD_DRAW_FIRST = 0x80,
    GX_CMD_DRAW_LAST = 0xBF,
};

enum GXCmdReg : U8 {
    GX_REG_VTXDESC = 1,    // u8 pos, nrm, clr0, clr1, tex[8]
    GX_REG_VTXATTRFMT,     // u8 fmt, u8 attr, u8 cnt, u8 type, u8 frac
    GX_REG_ARRAY,          // u8 attr, u64 base, u8 stride
    GX_REG_TEXGEN,         // u8 coord, u8 func, u8 src, u8 normalize, u8 postMtx
    GX_REG_CULL,           // u8 mode
    GX_REG_GENMODE,        // u8 nTexGens, u8 nChans, u8 nTevs
    GX_REG_LIGHT_ATTNK,    // u8 light index, f32 k0, k1, k2
    GX_REG_LIGHT_ATTNA,    // u8 light index, f32 a0, a1, a2
    GX_REG_LIGHT_COLOR,    // u8 light index, u8 r, g, b, a
    GX_REG_LIGHT_POS,      // u8 light index, f32 x, y, z
    GX_REG_LIGHT_DIR,      // u8 light index, f32 x, y, z
    GX_REG_CHAN_AMB,       // u8 chan, u8 r, g, b, a
    GX_REG_CHAN_MAT,       // u8 chan, u8 r, g, b, a
    GX_REG_CHAN_CTRL,      // u8 chan, u8 enable, u8 ambSrc, u8 matSrc, u8 lightMask, u8 diffFn, u8 attnFn
    GX_REG_FOG,            // u8 type, f32 start, end, near, far, u8 r, g, b, a
    GX_REG_BLEND,          // u8 type, src, dst, logicOp, colourUpdate, alphaUpdate, dither
    GX_REG_ZMODE,          // u8 enable, func, update
    GX_REG_ALPHA_CMP,      // u8 comp0, ref0, op, comp1, ref1
    GX_REG_TEV_COLOR_CALC, // u8 stage, a, b, c, d, op, bias, scale, clamp, out
    GX_REG_TEV_ALPHA_CALC, // u8 stage, a, b, c, d, op, bias, scale, clamp, out
    GX_REG_TEV_SWAP,       // u8 stage, rasSel, texSel
    GX_REG_TEV_SWAPTABLE,  // u8 table, r, g, b, a
    GX_REG_TEV_KCOLOR,     // u8 reg, u8 r, g, b, a
    GX_REG_TEV_COLOR,      // u8 reg, s16 r, g, b, a
    GX_REG_TEV_KSEL,       // u8 stage, u8 kcsel, u8 kasel
    GX_REG_TEV_ORDER,      // u8 stage, u8 coord, u8 map, u8 channel
    GX_REG_TEX_LOOKUP,   // u8 map, wrapS, wrapT, minFilt, magFilt, f32 minLod, maxLod, lodBias, u8 biasClamp, edgeLod,
                         // aniso
    GX_REG_TEX_IMG_ATTR, // u8 map, u16 width, u16 height, u8 format
    GX_REG_TEX_IMG_PTR,  // u8 map, u64 address
    GX_REG_TEX_CACHED,   // u8 map, u32 tmemEven, u8 sizeEven, u32 tmemOdd, u8 sizeOdd
    GX_REG_TEX_TLUT,     // u8 map, u32 tmemAddr, u8 format
    GX_REG_TEXCOORD_SCALE, // u8 coord, u16 sScale, u8 sBias, u16 tScale, u8 tBias
    GX_REG_LOAD_TLUT,      // u64 source, u32 tmemAddr, u16 size (16-entry units)
    GX_REG_MTX_POS,        // u8 id, 12 x f32 (3 rows of 4)
    GX_REG_MTX_NRM,        // u8 id, 9 x f32 (3 rows of 3)
    GX_REG_MTX_TEX,        // u8 id, u8 type, 8 or 12 x f32
    GX_REG_CURRENT_MTX,    // u8 pos, u8 tex[8]
    GX_REG_PROJECTION,     // u8 type, 6 x f32
    GX_REG_VIEWPORT,       // f32 left, top, width, height, near, far
    GX_REG_SCISSOR,        // u32 left, top, width, height
    GX_REG_SCISSOR_OFFSET, // s32 x, y
    GX_REG_ZSCALE_OFFSET,  // f32 scale, offset
    GX_REG_ZCOMPLOC,       // u8 beforeTexturing
    GX_REG_PIXEL_FMT,      // u8 pixelFmt, u8 zFmt
    GX_REG_COPY_CLEAR,     // u8 r, g, b, a, u32 z
    GX_REG_DISP_COPY_SRC,  // u16 left, top, width, height
    GX_REG_DISP_COPY_DST,  // u16 width, height
    GX_REG_DISP_YSCALE,    // f32 scale
    GX_REG_TEX_COPY_SRC,   // u16 left, top, width, height
    GX_REG_TEX_COPY_DST,   // u16 width, height, u8 format, u8 mipmap
    GX_REG_COPY_DISP,      // u64 destination, u8 clear
    GX_REG_COPY_TEX,       // u64 destination, u8 clear
    GX_REG_DRAW_SYNC,      // u16 token
    GX_REG_DRAW_DONE,      // (none)
    GX_REG_INVAL_TEX,      // (none)
    GX_REG_LINE_WIDTH,     // u8 width in sixths of a pixel
    GX_REG_POINT_SIZE,     // u8 size in sixths of a pixel
    GX_REG_DITHER,         // u8 enable
    GX_REG_VTXDESC_ONE,    // u8 attr, u8 type (one attribute of the descriptor)
    GX_REG_BLEND_MODE,     // u8 type, src, dst, logicOp (update masks unchanged)
    GX_REG_COLOR_UPDATE,   // u8 enable
    GX_REG_ALPHA_UPDATE,   // u8 enable
    GX_REG_NUM_TEXGENS,    // u8 count
    GX_REG_NUM_CHANS,      // u8 count
    GX_REG_NUM_TEVS,       // u8 count
    GX_REG_COUNT
};

// Builds one STATE command on the stack.
class GXCmd {
public:
    explicit GXCmd(GXCmdReg reg) : m_size(4) {
        m_buf[0] = GX_CMD_STATE;
        m_buf[1] = reg;
    }
    GXCmd& u8(U32 v) { return put(static_cast<U8>(v)); }
    GXCmd& u16(U32 v) { return put(static_cast<U16>(v)); }
    GXCmd& s16(S32 v) { return put(static_cast<S16>(v)); }
    GXCmd& u32(U32 v) { return put(v); }
    GXCmd& s32(S32 v) { return put(v); }
    GXCmd& f32(F32 v) { return put(v); }
    GXCmd& ptr(const void* p) { return put(static_cast<U64>(reinterpret_cast<std::uintptr_t>(p))); }

    const U8* data() {
        const U16 len = static_cast<U16>(m_size - 4);
        std::memcpy(m_buf + 2, &len, 2);
        return m_buf;
    }
    U32 size() const { return m_size; }

private:
    template <typename T> GXCmd& put(T v) {
        std::memcpy(m_buf + m_size, &v, sizeof(T));
        m_size += sizeof(T);
        return *this;
    }
    U8 m_buf[96];
    U32 m_size;
};

// Reads fields back; a short payload reads as zeros and clears ok().
class GXCmdReader {
public:
    GXCmdReader(const U8* p, U32 n) : m_p(p), m_end(p + n) {}
    U8 u8() { return get<U8>(); }
    U16 u16() { return get<U16>(); }
    S16 s16() { return get<S16>(); }
    U32 u32() { return get<U32>(); }
    S32 s32() { return get<S32>(); }
    F32 f32() { return get<F32>(); }
    U64 u64() { return get<U64>(); }
    bool ok() const { return m_ok; }

private:
    template <typename T> T get() {
        T v{};
        if (static_cast<size_t>(m_end - m_p) < sizeof(T)) {
            m_ok = false;
            m_p = m_end;
            return v;
        }
        std::memcpy(&v, m_p, sizeof(T));
        m_p += sizeof(T);
        return v;
    }
    const U8* m_p;
    const U8* m_end;
    bool m_ok = true;
};
