// Command decoding, register state and vertex transform and lighting of the software processor.
#include "sdk/gx/GXProcessor.h"

#include "sdk/gx/GXTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxListDepth = 4;

void identityRows(F32 (*rows)[4], int n) {
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < 4; ++c)
            rows[r][c] = (r == c) ? 1.0f : 0.0f;
}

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
        c[0] = p[0], c[1] = p[1], c[2] = p[2];
        break;
    case GX_RGBX8:
        c[0] = p[0], c[1] = p[1], c[2] = p[2];
        break;
    case GX_RGBA4: {
        U16 v;
        std::memcpy(&v, p, 2);
        c[0] = static_cast<U8>(((v >> 12) & 15) * 17);
        c[1] = static_cast<U8>(((v >> 8) & 15) * 17);
        c[2] = static_cast<U8>(((v >> 4) & 15) * 17);
        c[3] = static_cast<U8>((v & 15) * 17);
        break;
    }
    case GX_RGBA6: {
        const U32 v = (p[0] << 16) | (p[1] << 8) | p[2];
        for (int i = 0; i < 4; ++i) {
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

} // namespace

size_t GXProcessor::TexKeyHash::operator()(const TexKey& k) const {
    size_t h = std::hash<const void*>()(k.image);
    h ^= (k.w * 2654435761u) ^ (k.h * 40503u) ^ (k.fmt << 24) ^ (k.tlutAddr << 3) ^ (k.tlutGen << 12);
    return h;
}

GXProcessor::GXProcessor() {
    reset();
}

void GXProcessor::reset() {
    std::memset(&regs, 0, sizeof(regs));
    stats = {};
    m_color.assign(GX_EFB_WIDTH * GX_EFB_HEIGHT, 0);
    m_z.assign(GX_EFB_WIDTH * GX_EFB_HEIGHT, GX_ZMAX);
    m_tmem.assign(GX_TMEM_SIZE, 0);
    m_texCache.clear();
    m_tris.clear();
    m_binnedArea = 0;
    breakPt = nullptr;
    breakPtArmed = false;
    displayCopied = false;

    GXRegs& r = regs;
    identityRows(&r.posMem[GX_IDENTITY], 3);
    identityRows(&r.posMem[GX_PNMTX0], 3);
    identityRows(&r.postMem[GX_PTIDENTITY - 64], 3);
    for (int i = 0; i < 3; ++i)
        r.nrmMem[i][i] = 1.0f;
    r.curPosMtx = GX_PNMTX0;
    for (U8& t : r.curTexMtx)
        t = GX_IDENTITY;
    for (GXTexGenReg& g : r.texGen)
        g = {GX_TG_MTX2x4, GX_TG_TEX0, 0, GX_PTIDENTITY};
    r.nChans = 1;
    r.nTevs = 1;
    r.cull = GX_CULL_BACK;
    r.proj[0] = r.proj[2] = 1.0f;
    r.projType = GX_ORTHOGRAPHIC;
    r.proj[4] = -1.0f;
    r.viewport[2] = 640;
    r.viewport[3] = 480;
    r.viewport[5] = 1.0f;
    r.scissor[2] = 640;
    r.scissor[3] = 528;
    r.zScale = 1.0f;
    r.zEnable = 1;
    r.zFunc = GX_LEQUAL;
    r.zUpdate = 1;
    r.zBeforeTex = 1;
    r.alphaComp0 = r.alphaComp1 = GX_ALWAYS;
    r.blendSrc = GX_BL_ONE;
    r.colorUpdate = r.alphaUpdate = 1;
    r.clearZ = GX_ZMAX;
    r.yScale = 1.0f;
    r.lineWidth = r.pointSize = 6;
    for (int t = 0; t < 4; ++t)
        for (int c = 0; c < 4; ++c)
            r.swapTable[t][c] = static_cast<U8>(c);
    for (int s = 0; s < 16; ++s) {
        GXTevStageReg& st = r.tev[s];
        st = {};
        st.c[0] = st.c[1] = st.c[2] = GX_CC_ZERO;
        st.c[3] = GX_CC_RASC;
        st.a[0] = st.a[1] = st.a[2] = GX_CA_ZERO;
        st.a[3] = GX_CA_RASA;
        st.cclamp = st.aclamp = 1;
        st.coord = GX_TEXCOORD_NULL;
        st.map = GX_TEXMAP_NULL;
        st.chan = GX_COLOR0A0;
        st.kcsel = GX_TEV_KCSEL_K0;
        st.kasel = GX_TEV_KASEL_K0_A;
    }
    for (GXLightReg& l : r.lights) {
        l.k[0] = 1.0f;
        l.a[0] = 1.0f;
    }
}

S32 GXProcessor::vertexSize(U8 fmt) const {
    S32 size = 0;
    for (U32 attr = GX_VA_POS; attr < GX_VA_MAX_ATTR; ++attr) {
        const U8 type = regs.vcd[attr];
        if (type == GX_NONE)
            continue;
        if (type == GX_INDEX8) {
            size += 1;
            continue;
        }
        if (type == GX_INDEX16) {
            size += 2;
            continue;
        }
        const GXAttrFmtReg& f = regs.vat[fmt][attr];
        if (attr == GX_VA_POS)
            size += (f.cnt == GX_POS_XY ? 2 : 3) * compSize(f.type);
        else if (attr == GX_VA_NRM)
            size += (f.cnt ? 9 : 3) * compSize(f.type);
        else if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1)
            size += colorSize(f.type);
        else
            size += (f.cnt == GX_TEX_S ? 1 : 2) * compSize(f.type);
    }
    return size;
}

U32 GXProcessor::execute(const U8* p, U32 n, bool fromFifo, int depth) {
    U32 pos = 0;
    while (pos < n) {
        const U8* cmd = p + pos;
        if (fromFifo && breakPtArmed && cmd == breakPt) {
            flushBinned();
            breakPtArmed = false;
            if (breakPtHook)
                breakPtHook();
        }
        const U32 left = n - pos;
        const U8 op = cmd[0];
        U32 used = 0;
        if (op == GX_CMD_NOP || op == GX_CMD_INVAL_VTX) {
            used = 1;
        } else if (op == GX_CMD_STATE) {
            if (left < 4)
                break;
            flushBinned();
            U16 len;
            std::memcpy(&len, cmd + 2, 2);
            if (left < 4u + len)
                break;
            GXCmdReader r(cmd + 4, len);
            if (!applyState(cmd[1], r) || !r.ok())
                ++stats.badCommands;
            used = 4u + len;
        } else if (op == GX_CMD_CALL_DL) {
            if (left < 13)
                break;
            U64 addr;
            U32 size;
            std::memcpy(&addr, cmd + 1, 8);
            std::memcpy(&size, cmd + 9, 4);
            const U8* list = reinterpret_cast<const U8*>(static_cast<std::uintptr_t>(addr));
            if (depth >= kMaxListDepth || !list)
                ++stats.badCommands;
            else if (execute(list, size, false, depth + 1) != size)
                ++stats.badCommands; // a list ends with a complete command
            used = 13;
        } else if (op >= GX_CMD_DRAW_FIRST && op <= GX_CMD_DRAW_LAST) {
            if (left < 3)
                break;
            U16 count;
            std::memcpy(&count, cmd + 1, 2);
            const U32 bytes = 3u + static_cast<U32>(count) * static_cast<U32>(vertexSize(op & 7));
            if (left < bytes)
                break;
            draw(static_cast<U8>(op & 0xF8), static_cast<U8>(op & 7), count, cmd + 3);
            ++stats.draws;
            used = bytes;
        } else {
            // Unknown opcode: the rest of this buffer cannot be parsed.
            ++stats.badCommands;
            flushBinned();
            return n;
        }
        ++stats.commands;
        pos += used;
    }
    if (depth == 0)
        flushBinned();
    if (fromFifo && breakPtArmed && p + pos == breakPt && pos == n) {
        // Reached exactly at the end of what was written: the processor is there now.
        breakPtArmed = false;
        if (breakPtHook)
            breakPtHook();
    }
    return pos;
}

bool GXProcessor::applyState(U8 reg, GXCmdReader& r) {
    GXRegs& g = regs;
    switch (reg) {
    case GX_REG_VTXDESC:
        for (U32 a = GX_VA_POS; a < GX_VA_MAX_ATTR; ++a)
            g.vcd[a] = static_cast<U8>(r.u8() & 3);
        return true;
    case GX_REG_VTXATTRFMT: {
        const U8 fmt = r.u8(), attr = r.u8();
        if (fmt >= GX_MAX_VTXFMT || attr >= GX_VA_MAX_ATTR)
            return false;
        GXAttrFmtReg& f = g.vat[fmt][attr];
        f.cnt = r.u8();
        f.type = r.u8();
        f.frac = static_cast<U8>(r.u8() & 31);
        return true;
    }
    case GX_REG_ARRAY: {
        const U8 attr = r.u8();
        if (attr >= GX_VA_MAX_ATTR)
            return false;
        g.arrayBase[attr] = reinterpret_cast<const U8*>(static_cast<std::uintptr_t>(r.u64()));
        g.arrayStride[attr] = r.u8();
        return true;
    }
    case GX_REG_TEXGEN: {
        const U8 coord = r.u8();
        if (coord >= 8)
            return false;
        GXTexGenReg& t = g.texGen[coord];
        t.func = r.u8();
        t.src = r.u8();
        t.normalize = r.u8();
        t.postMtx = r.u8();
        return true;
    }
    case GX_REG_CULL:
        g.cull = static_cast<U8>(r.u8() & 3);
        return true;
    case GX_REG_GENMODE:
        g.nTexGens = std::min<U8>(r.u8(), 8);
        g.nChans = std::min<U8>(r.u8(), 2);
        g.nTevs = std::clamp<U8>(r.u8(), 1, 16);
        return true;
    case GX_REG_LIGHT_ATTNK:
    case GX_REG_LIGHT_ATTNA:
    case GX_REG_LIGHT_POS:
    case GX_REG_LIGHT_DIR: {
        const U8 l = r.u8();
        if (l >= 8)
            return false;
        F32* dst = reg == GX_REG_LIGHT_ATTNK   ? g.lights[l].k
                   : reg == GX_REG_LIGHT_ATTNA ? g.lights[l].a
                   : reg == GX_REG_LIGHT_POS   ? g.lights[l].pos
                                               : g.lights[l].dir;
        for (int i = 0; i < 3; ++i)
            dst[i] = r.f32();
        return true;
    }
    case GX_REG_LIGHT_COLOR: {
        const U8 l = r.u8();
        if (l >= 8)
            return false;
        for (U8& c : g.lights[l].color)
            c = r.u8();
        return true;
    }
    case GX_REG_CHAN_AMB:
    case GX_REG_CHAN_MAT: {
        const U8 chan = r.u8();
        U8 c[4];
        for (U8& v : c)
            v = r.u8();
        U8(*dst)[4] = reg == GX_REG_CHAN_AMB ? g.chanAmb : g.chanMat;
        switch (chan) {
        case GX_COLOR0:
        case GX_COLOR1:
            std::memcpy(dst[chan], c, 3);
            break;
        case GX_ALPHA0:
        case GX_ALPHA1:
            dst[chan - 2][3] = c[3];
            break;
        case GX_COLOR0A0:
        case GX_COLOR1A1:
            std::memcpy(dst[chan - 4], c, 4);
            break;
        default:
            return false;
        }
        return true;
    }
    case GX_REG_CHAN_CTRL: {
        const U8 chan = r.u8();
        GXChanCtrlReg c;
        c.enable = r.u8();
        c.ambSrc = r.u8();
        c.matSrc = r.u8();
        c.lightMask = r.u8();
        c.diffFn = r.u8();
        c.attnFn = r.u8();
        if (chan < 4)
            g.chanCtrl[chan] = c;
        else if (chan == GX_COLOR0A0 || chan == GX_COLOR1A1)
            g.chanCtrl[chan - 4] = g.chanCtrl[chan - 2] = c;
        else
            return false;
        return true;
    }
    case GX_REG_FOG:
        g.fogType = r.u8();
        g.fogStart = r.f32();
        g.fogEnd = r.f32();
        g.fogNear = r.f32();
        g.fogFar = r.f32();
        for (U8& c : g.fogColor)
            c = r.u8();
        return true;
    case GX_REG_BLEND:
        g.blendType = r.u8();
        g.blendSrc = r.u8();
        g.blendDst = r.u8();
        g.logicOp = r.u8();
        g.colorUpdate = r.u8();
        g.alphaUpdate = r.u8();
        g.dither = r.u8();
        return true;
    case GX_REG_ZMODE:
        g.zEnable = r.u8();
        g.zFunc = static_cast<U8>(r.u8() & 7);
        g.zUpdate = r.u8();
        return true;
    case GX_REG_ALPHA_CMP:
        g.alphaComp0 = static_cast<U8>(r.u8() & 7);
        g.alphaRef0 = r.u8();
        g.alphaOp = static_cast<U8>(r.u8() & 3);
        g.alphaComp1 = static_cast<U8>(r.u8() & 7);
        g.alphaRef1 = r.u8();
        return true;
    case GX_REG_TEV_COLOR_CALC:
    case GX_REG_TEV_ALPHA_CALC: {
        const U8 s = r.u8();
        if (s >= 16)
            return false;
        GXTevStageReg& st = g.tev[s];
        const bool color = reg == GX_REG_TEV_COLOR_CALC;
        U8* in = color ? st.c : st.a;
        for (int i = 0; i < 4; ++i)
            in[i] = static_cast<U8>(r.u8() & (color ? 15 : 7));
        (color ? st.cop : st.aop) = static_cast<U8>(r.u8() & 1);
        (color ? st.cbias : st.abias) = static_cast<U8>(r.u8() % 3);
        (color ? st.cscale : st.ascale) = static_cast<U8>(r.u8() & 3);
        (color ? st.cclamp : st.aclamp) = r.u8();
        (color ? st.cout : st.aout) = static_cast<U8>(r.u8() & 3);
        return true;
    }
    case GX_REG_TEV_SWAP: {
        const U8 s = r.u8();
        if (s >= 16)
            return false;
        g.tev[s].rasSwap = static_cast<U8>(r.u8() & 3);
        g.tev[s].texSwap = static_cast<U8>(r.u8() & 3);
        return true;
    }
    case GX_REG_TEV_SWAPTABLE: {
        const U8 t = r.u8();
        if (t >= 4)
            return false;
        for (U8& c : g.swapTable[t])
            c = static_cast<U8>(r.u8() & 3);
        return true;
    }
    case GX_REG_TEV_KCOLOR: {
        const U8 k = r.u8();
        if (k >= 4)
            return false;
        for (U8& c : g.kcolor[k])
            c = r.u8();
        return true;
    }
    case GX_REG_TEV_COLOR: {
        const U8 k = r.u8();
        if (k >= 4)
            return false;
        for (S16& c : g.tevReg[k])
            c = std::clamp<S16>(r.s16(), -1024, 1023);
        return true;
    }
    case GX_REG_TEV_KSEL: {
        const U8 s = r.u8();
        if (s >= 16)
            return false;
        g.tev[s].kcsel = static_cast<U8>(r.u8() & 31);
        g.tev[s].kasel = static_cast<U8>(r.u8() & 31);
        return true;
    }
    case GX_REG_TEV_ORDER: {
        const U8 s = r.u8();
        if (s >= 16)
            return false;
        g.tev[s].coord = r.u8();
        g.tev[s].map = r.u8();
        g.tev[s].chan = r.u8();
        return true;
    }
    case GX_REG_TEX_LOOKUP: {
        const U8 m = r.u8();
        if (m >= 8)
            return false;
        GXTexMapReg& t = g.maps[m];
        t.wrapS = static_cast<U8>(std::min<U8>(r.u8(), 2));
        t.wrapT = static_cast<U8>(std::min<U8>(r.u8(), 2));
        t.minFilter = static_cast<U8>(std::min<U8>(r.u8(), 5));
        t.magFilter = static_cast<U8>(r.u8() & 1);
        t.minLod = r.f32();
        t.maxLod = r.f32();
        t.lodBias = r.f32();
        r.u8();
        r.u8();
        r.u8();
        return true;
    }
    case GX_REG_TEX_IMG_ATTR: {
        const U8 m = r.u8();
        if (m >= 8)
            return false;
        g.maps[m].width = std::clamp<U16>(r.u16(), 1, 1024);
        g.maps[m].height = std::clamp<U16>(r.u16(), 1, 1024);
        g.maps[m].format = r.u8();
        return true;
    }
    case GX_REG_TEX_IMG_PTR: {
        const U8 m = r.u8();
        if (m >= 8)
            return false;
        g.maps[m].image = reinterpret_cast<const U8*>(static_cast<std::uintptr_t>(r.u64()));
        return true;
    }
    case GX_REG_TEX_CACHED:
        return true;
    case GX_REG_TEX_TLUT: {
        const U8 m = r.u8();
        if (m >= 8)
            return false;
        g.maps[m].tlutAddr = r.u32();
        g.maps[m].tlutFmt = r.u8();
        return true;
    }
    case GX_REG_TEXCOORD_SCALE:
        return true; // coordinates are normalised; maps scale them
    case GX_REG_LOAD_TLUT: {
        const U8* src = reinterpret_cast<const U8*>(static_cast<std::uintptr_t>(r.u64()));
        const U32 addr = r.u32();
        const U32 bytes = static_cast<U32>(r.u16()) * 32u;
        if (!src || addr >= GX_TMEM_SIZE || bytes > GX_TMEM_SIZE - addr)
            return false;
        std::memcpy(m_tmem.data() + addr, src, bytes);
        ++m_tlutGen;
        return true;
    }
    case GX_REG_MTX_POS: {
        const U8 id = r.u8();
        if (id > 61)
            return false;
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 4; ++c)
                g.posMem[id + row][c] = r.f32();
        return true;
    }
    case GX_REG_MTX_NRM: {
        const U8 id = r.u8();
        if (id > 29)
            return false;
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c)
                g.nrmMem[id + row][c] = r.f32();
        return true;
    }
    case GX_REG_MTX_TEX: {
        const U8 id = r.u8(), type = r.u8();
        const int rows = type == GX_MTX2x4 ? 2 : 3;
        F32(*mem)[4] = id >= 64 ? g.postMem : g.posMem;
        const int base = id >= 64 ? id - 64 : id;
        if (base + rows > 64)
            return false;
        for (int row = 0; row < rows; ++row)
            for (int c = 0; c < 4; ++c)
                mem[base + row][c] = r.f32();
        return true;
    }
    case GX_REG_CURRENT_MTX:
        g.curPosMtx = static_cast<U8>(std::min<U8>(r.u8(), 61));
        for (U8& t : g.curTexMtx)
            t = static_cast<U8>(std::min<U8>(r.u8(), 61));
        return true;
    case GX_REG_PROJECTION:
        g.projType = r.u8();
        for (F32& p : g.proj)
            p = r.f32();
        return true;
    case GX_REG_VIEWPORT:
        // Bounded so that screen positions stay far inside the rasteriser's integer range.
        for (F32& v : g.viewport) {
            const F32 f = r.f32();
            v = std::isfinite(f) ? std::clamp(f, -32768.0f, 32768.0f) : 0.0f;
        }
        return true;
    case GX_REG_SCISSOR:
        for (S32& s : g.scissor)
            s = static_cast<S32>(std::min<U32>(r.u32(), 4096));
        return true;
    case GX_REG_SCISSOR_OFFSET:
        g.scissorOffset[0] = std::clamp<S32>(r.s32(), -4096, 4096);
        g.scissorOffset[1] = std::clamp<S32>(r.s32(), -4096, 4096);
        return true;
    case GX_REG_ZSCALE_OFFSET:
        g.zScale = r.f32();
        g.zOffset = r.f32();
        return true;
    case GX_REG_ZCOMPLOC:
        g.zBeforeTex = r.u8();
        return true;
    case GX_REG_PIXEL_FMT:
        g.pixelFmt = r.u8();
        r.u8();
        return true;
    case GX_REG_COPY_CLEAR:
        for (U8& c : g.clearColor)
            c = r.u8();
        g.clearZ = r.u32() & GX_ZMAX;
        return true;
    case GX_REG_DISP_COPY_SRC:
        for (U16& v : g.dispSrc)
            v = r.u16();
        return true;
    case GX_REG_DISP_COPY_DST:
        g.dispDst[0] = r.u16();
        g.dispDst[1] = r.u16();
        return true;
    case GX_REG_DISP_YSCALE:
        g.yScale = r.f32();
        return true;
    case GX_REG_TEX_COPY_SRC:
        for (U16& v : g.texSrc)
            v = r.u16();
        return true;
    case GX_REG_TEX_COPY_DST:
        g.texDst[0] = r.u16();
        g.texDst[1] = r.u16();
        g.texCopyFmt = r.u8();
        g.texCopyMip = r.u8();
        return true;
    case GX_REG_COPY_DISP:
    case GX_REG_COPY_TEX: {
        U8* dest = reinterpret_cast<U8*>(static_cast<std::uintptr_t>(r.u64()));
        const bool clear = r.u8() != 0;
        if (!r.ok())
            return false;
        if (reg == GX_REG_COPY_DISP) {
            copyDisplay(dest, clear);
            displayCopied = true;
        } else {
            copyTexture(dest, clear);
        }
        return true;
    }
    case GX_REG_DRAW_SYNC:
        g.drawSync = r.u16();
        if (drawSyncHook)
            drawSyncHook(g.drawSync);
        return true;
    case GX_REG_DRAW_DONE:
        drawDonePending = true;
        return true;
    case GX_REG_INVAL_TEX:
        invalidateTextures();
        return true;
    case GX_REG_LINE_WIDTH:
        g.lineWidth = r.u8();
        return true;
    case GX_REG_POINT_SIZE:
        g.pointSize = r.u8();
        return true;
    case GX_REG_DITHER:
        g.dither = r.u8();
        return true;
    case GX_REG_VTXDESC_ONE: {
        const U8 attr = r.u8();
        if (attr < GX_VA_POS || attr >= GX_VA_MAX_ATTR)
            return false;
        g.vcd[attr] = static_cast<U8>(r.u8() & 3);
        return true;
    }
    case GX_REG_BLEND_MODE:
        g.blendType = r.u8();
        g.blendSrc = r.u8();
        g.blendDst = r.u8();
        g.logicOp = r.u8();
        return true;
    case GX_REG_COLOR_UPDATE:
        g.colorUpdate = r.u8();
        return true;
    case GX_REG_ALPHA_UPDATE:
        g.alphaUpdate = r.u8();
        return true;
    case GX_REG_NUM_TEXGENS:
        g.nTexGens = std::min<U8>(r.u8(), 8);
        return true;
    case GX_REG_NUM_CHANS:
        g.nChans = std::min<U8>(r.u8(), 2);
        return true;
    case GX_REG_NUM_TEVS:
        g.nTevs = std::clamp<U8>(r.u8(), 1, 16);
        return true;
    default:
        return false;
    }
}

void GXProcessor::fetchAndTransform(U8 fmt, const U8* data, GXVertex& out) {
    const GXRegs& g = regs;
    F32 pos[3] = {0, 0, 0}, nrm[3] = {0, 0, 1}, clr[2][4] = {{255, 255, 255, 255}, {255, 255, 255, 255}};
    F32 tex[8][2] = {};
    const U8* p = data;
    for (U32 attr = GX_VA_POS; attr < GX_VA_MAX_ATTR; ++attr) {
        const U8 type = g.vcd[attr];
        if (type == GX_NONE)
            continue;
        const GXAttrFmtReg& f = g.vat[fmt][attr];
        const U8* src = p;
        if (type == GX_INDEX8 || type == GX_INDEX16) {
            U32 index = p[0];
            if (type == GX_INDEX16) {
                U16 v;
                std::memcpy(&v, p, 2);
                index = v;
            }
            p += type == GX_INDEX8 ? 1 : 2;
            if (!g.arrayBase[attr])
                continue;
            src = g.arrayBase[attr] + static_cast<size_t>(index) * g.arrayStride[attr];
        }
        const F32 scale = 1.0f / static_cast<F32>(1u << f.frac);
        const U32 cs = compSize(f.type);
        U32 size = 0;
        if (attr == GX_VA_POS) {
            const int n = f.cnt == GX_POS_XY ? 2 : 3;
            for (int i = 0; i < n; ++i)
                pos[i] = readComp(src + i * cs, f.type, scale);
            size = n * cs;
        } else if (attr == GX_VA_NRM) {
            // Normals of the byte and short types carry 6 and 14 fraction bits.
            const F32 ns = f.type == GX_S8 ? 1.0f / 64 : f.type == GX_S16 ? 1.0f / 16384 : 1.0f;
            for (int i = 0; i < 3; ++i)
                nrm[i] = readComp(src + i * cs, f.type, ns);
            size = (f.cnt ? 9 : 3) * cs;
        } else if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) {
            readColor(src, f.type, clr[attr - GX_VA_CLR0]);
            size = colorSize(f.type);
        } else {
            const int t = attr - GX_VA_TEX0;
            const int n = f.cnt == GX_TEX_S ? 1 : 2;
            for (int i = 0; i < n; ++i)
                tex[t][i] = readComp(src + i * cs, f.type, scale);
            size = n * cs;
        }
        if (type == GX_DIRECT)
            p += size;
    }

    // Position and normal to eye space.
    const F32(*pm)[4] = &g.posMem[g.curPosMtx];
    F32 eye[3];
    for (int r = 0; r < 3; ++r)
        eye[r] = pm[r][0] * pos[0] + pm[r][1] * pos[1] + pm[r][2] * pos[2] + pm[r][3];
    const F32(*nm)[3] = &g.nrmMem[std::min<int>(g.curPosMtx, 29)];
    F32 en[3];
    for (int r = 0; r < 3; ++r)
        en[r] = nm[r][0] * nrm[0] + nm[r][1] * nrm[1] + nm[r][2] * nrm[2];

    const F32* pr = g.proj;
    if (g.projType == GX_PERSPECTIVE) {
        out.clip[0] = pr[0] * eye[0] + pr[1] * eye[2];
        out.clip[1] = pr[2] * eye[1] + pr[3] * eye[2];
        out.clip[3] = -eye[2];
    } else {
        out.clip[0] = pr[0] * eye[0] + pr[1];
        out.clip[1] = pr[2] * eye[1] + pr[3];
        out.clip[3] = 1.0f;
    }
    out.clip[2] = pr[4] * eye[2] + pr[5];
    out.eyeZ = -eye[2];

    // Colour channels: lit or passed through, colour and alpha separately.
    for (int c = 0; c < 2; ++c) {
        for (int part = 0; part < 2; ++part) {
            const GXChanCtrlReg& ctl = g.chanCtrl[c + part * 2];
            const int first = part ? 3 : 0, last = part ? 4 : 3;
            F32 mat[4], amb[4];
            for (int i = first; i < last; ++i) {
                mat[i] = ctl.matSrc == GX_SRC_VTX ? clr[c][i] : g.chanMat[c][i];
                amb[i] = ctl.ambSrc == GX_SRC_VTX ? clr[c][i] : g.chanAmb[c][i];
            }
            if (!ctl.enable) {
                for (int i = first; i < last; ++i)
                    out.color[c][i] = mat[i];
                continue;
            }
            F32 sum[4];
            for (int i = first; i < last; ++i)
                sum[i] = amb[i] * (1.0f / 255.0f);
            for (int l = 0; l < 8; ++l) {
                if (!(ctl.lightMask & (1u << l)))
                    continue;
                const GXLightReg& lt = g.lights[l];
                F32 ld[3] = {lt.pos[0] - eye[0], lt.pos[1] - eye[1], lt.pos[2] - eye[2]};
                const F32 dist2 = dot3(ld, ld);
                const F32 dist = std::sqrt(dist2);
                if (dist > 0.0f)
                    for (F32& v : ld)
                        v /= dist;
                F32 diff = 1.0f;
                if (ctl.diffFn != GX_DF_NONE) {
                    diff = dot3(en, ld);
                    if (ctl.diffFn == GX_DF_CLAMP)
                        diff = std::max(diff, 0.0f);
                }
                F32 attn = 1.0f;
                if (ctl.attnFn == GX_AF_SPOT) {
                    const F32 cs2 = dot3(ld, lt.dir);
                    const F32 aa = std::max(lt.a[0] + lt.a[1] * cs2 + lt.a[2] * cs2 * cs2, 0.0f);
                    const F32 den = lt.k[0] + lt.k[1] * dist + lt.k[2] * dist2;
                    attn = den > 0.0f ? aa / den : 0.0f;
                }
                for (int i = first; i < last; ++i)
                    sum[i] += lt.color[i] * (1.0f / 255.0f) * diff * attn;
            }
            for (int i = first; i < last; ++i)
                out.color[c][i] = mat[i] * std::clamp(sum[i], 0.0f, 1.0f);
        }
    }

    // Texture coordinate generation.
    for (U32 k = 0; k < g.nTexGens; ++k) {
        const GXTexGenReg& tg = g.texGen[k];
        F32 in[4] = {0, 0, 1, 1};
        if (tg.src == GX_TG_POS) {
            in[0] = pos[0], in[1] = pos[1], in[2] = pos[2];
        } else if (tg.src == GX_TG_NRM) {
            in[0] = nrm[0], in[1] = nrm[1], in[2] = nrm[2], in[3] = 0;
        } else if (tg.src >= GX_TG_TEX0 && tg.src <= GX_TG_TEX7) {
            in[0] = tex[tg.src - GX_TG_TEX0][0], in[1] = tex[tg.src - GX_TG_TEX0][1];
        }
        const F32(*tm)[4] = &g.posMem[g.curTexMtx[k]];
        F32 st[3];
        st[0] = tm[0][0] * in[0] + tm[0][1] * in[1] + tm[0][2] * in[2] + tm[0][3] * in[3];
        st[1] = tm[1][0] * in[0] + tm[1][1] * in[1] + tm[1][2] * in[2] + tm[1][3] * in[3];
        st[2] =
            tg.func == GX_TG_MTX3x4 ? tm[2][0] * in[0] + tm[2][1] * in[1] + tm[2][2] * in[2] + tm[2][3] * in[3] : 1.0f;
        if (tg.normalize) {
            const F32 len = std::sqrt(dot3(st, st));
            if (len > 0.0f)
                for (F32& v : st)
                    v /= len;
        }
        if (tg.postMtx != GX_PTIDENTITY && tg.postMtx >= GX_PTTEXMTX0) {
            const F32(*pt)[4] = &g.postMem[std::min<int>(tg.postMtx - 64, 61)];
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

void GXProcessor::draw(U8 prim, U8 fmt, U32 count, const U8* data) {
    if (count == 0)
        return;
    const S32 vsize = vertexSize(fmt);
    m_verts.resize(count);
    std::memset(m_verts.data(), 0, sizeof(GXVertex) * count);
    for (U32 i = 0; i < count; ++i)
        fetchAndTransform(fmt, data + static_cast<size_t>(i) * vsize, m_verts[i]);

    m_workers.resize(gxThreadCount());
    m_simd = !gxScalarOnly();
    // Lines and points are drawn at once, after the triangles before them.
    const bool triangles =
        prim == GX_QUADS || prim == GX_TRIANGLES || prim == GX_TRIANGLESTRIP || prim == GX_TRIANGLEFAN;
    if (!triangles)
        flushBinned();
    m_binning = triangles && m_workers.threads() > 1;

    // Texture maps used by this draw are decoded once up front.
    planTev();
    prepareScreen();
    for (U32 m = 0; m < 8; ++m)
        m_mapTex[m] = nullptr;
    for (U32 s = 0; s < regs.nTevs; ++s) {
        const U8 map = regs.tev[s].map;
        if (map < 8 && !m_mapTex[map])
            m_mapTex[map] = texture(map, 0);
    }
    planSamplers();
    planSpan();

    const GXVertex* v = m_verts.data();
    switch (prim) {
    case GX_QUADS:
        for (U32 i = 0; i + 3 < count; i += 4) {
            drawTriangle(&v[i], &v[i + 1], &v[i + 2]);
            drawTriangle(&v[i], &v[i + 2], &v[i + 3]);
        }
        break;
    case GX_TRIANGLES:
        for (U32 i = 0; i + 2 < count; i += 3)
            drawTriangle(&v[i], &v[i + 1], &v[i + 2]);
        break;
    case GX_TRIANGLESTRIP:
        for (U32 i = 0; i + 2 < count; ++i) {
            if (i & 1)
                drawTriangle(&v[i + 1], &v[i], &v[i + 2]);
            else
                drawTriangle(&v[i], &v[i + 1], &v[i + 2]);
        }
        break;
    case GX_TRIANGLEFAN:
        for (U32 i = 1; i + 1 < count; ++i)
            drawTriangle(&v[0], &v[i], &v[i + 1]);
        break;
    case GX_LINES:
        for (U32 i = 0; i + 1 < count; i += 2)
            drawLine(v[i], v[i + 1]);
        break;
    case GX_LINESTRIP:
        for (U32 i = 0; i + 1 < count; ++i)
            drawLine(v[i], v[i + 1]);
        break;
    case GX_POINTS:
        for (U32 i = 0; i < count; ++i)
            drawPoint(v[i]);
        break;
    default:
        ++stats.badCommands;
        break;
    }
    m_binning = false;
}

void GXProcessor::readEfb(std::vector<U8>& rgba) const {
    rgba.resize(GX_EFB_WIDTH * GX_EFB_HEIGHT * 4);
    std::memcpy(rgba.data(), m_color.data(), rgba.size());
}

U32 GXProcessor::peekColor(U32 x, U32 y) const {
    U8 c[4];
    std::memcpy(c, &m_color[y * GX_EFB_WIDTH + x], 4);
    return (static_cast<U32>(c[3]) << 24) | (c[0] << 16) | (c[1] << 8) | c[2];
}
