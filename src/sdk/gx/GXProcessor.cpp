// Command decoding, register state and vertex transform and lighting of the software processor.
#include "sdk/gx/GXProcessor.h"

#include "sdk/gx/GXTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A list called from the FIFO runs at depth 1, and a call made at depth 4 is refused. This bounds
// the recursion, so a list that calls itself cannot run the host's stack out.
constexpr int kMaxListDepth = 4;

void identityRows(F32 (*rows)[4], int n) {
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < 4; ++c)
            rows[r][c] = (r == c) ? 1.0f : 0.0f;
}

} // namespace

// Equality compares the whole key, so the hash only has to spread entries. tlutFmt is not mixed
// in: two keys that differ only there share a hash value and are told apart by operator==.
size_t GXProcessor::TexKeyHash::operator()(const TexKey& k) const {
    size_t h = std::hash<const void*>()(k.image);
    h ^= (k.w * 2654435761u) ^ (k.h * 40503u) ^ (k.fmt << 24) ^ (k.tlutAddr << 3) ^ (k.tlutGen << 12);
    return h;
}

GXProcessor::GXProcessor() {
    reset();
}

// The constructor runs this too, so a new processor and a reset one start from the same register
// defaults. The hooks stay installed, and m_tlutGen keeps counting, which does no harm because the
// texture cache is emptied here.
void GXProcessor::reset() {
    // The rasteriser's threads are worked out once per start, not on every draw: the host's core
    // count is a read of a kernel file.
    m_workers.resize(gxThreadCount());
    // Zeroes every register and makes the image and array pointers null. The assignments further
    // down therefore only name defaults that are not zero.
    std::memset(&regs, 0, sizeof(regs));
    drawSyncReached.store(0, std::memory_order_release);
    stats = {};
    m_color.assign(GX_EFB_WIDTH * GX_EFB_HEIGHT, 0);
    m_z.assign(GX_EFB_WIDTH * GX_EFB_HEIGHT, GX_ZMAX);
    m_tmem.assign(GX_TMEM_SIZE, 0);
    m_texCache.clear();
    // Kept draws are dropped without being drawn; their data pointers and vertex indices belong to
    // the state being discarded.
    m_tris.clear();
    m_bandTris.clear();
    m_pending.clear();
    m_binnedArea = 0;
    breakPt = nullptr;
    displayCopied = false;

    GXRegs& r = regs;
    identityRows(&r.posMem[GX_IDENTITY], 3);
    identityRows(&r.posMem[GX_PNMTX0], 3);
    // Post-transform matrix ids start at 64 while postMem starts at row 0, hence the subtraction.
    // GX_REG_MTX_TEX maps its ids the same way.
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
    // Each table starts as the identity, so a stage that selects any of them gets its channels in
    // their own order.
    for (int t = 0; t < 4; ++t)
        for (int c = 0; c < 4; ++c)
            r.swapTable[t][c] = static_cast<U8>(c);
    // Each stage starts as a pass-through: three inputs are zero and the fourth is the rasterised
    // colour or alpha, with no texture bound. A stage that is enabled but never set up still gives
    // a defined result.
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
    // With the other coefficients zero, both attenuation polynomials are the constant 1, so a
    // light is not weakened by angle or distance until it is set up.
    for (GXLightReg& l : r.lights) {
        l.k[0] = 1.0f;
        l.a[0] = 1.0f;
    }
}

// The relaxed load is a cheap filter for the usual mismatch; the compare-exchange decides. If
// another thread arms a new position between the two, the exchange fails and that position stays
// armed. Only one caller can take a given arming, so the hook fires once for it. A failed exchange
// overwrites its expected value, hence the local copy.
bool GXProcessor::takeBreakPt(const U8* at) {
    const U8* expected = at;
    return at && breakPt.load(std::memory_order_relaxed) == at && breakPt.compare_exchange_strong(expected, nullptr);
}

// pos moves only past whole commands. When a command is cut short, the loop stops in front of it
// and the return value tells the caller where to resume once more bytes have arrived.
U32 GXProcessor::execute(const U8* p, U32 n, bool fromFifo, int depth) {
    U32 pos = 0;
    while (pos < n) {
        const U8* cmd = p + pos;
        // The check comes before the command at that address is decoded. The batch is flushed
        // first, so the hook sees the frame buffer with everything before the break point drawn.
        // Display lists are never checked, as they are run with fromFifo false.
        if (fromFifo && takeBreakPt(cmd)) {
            flushBinned();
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
            // Kept triangle draws read the registers only when they are flushed, so they must be
            // drawn before this command changes any of them.
            flushBinned();
            U16 len;
            // The header is the opcode, the register and a 16-bit payload length, so a length of 6
            // makes a 10-byte command. Commands are packed without padding, and memcpy reads the
            // field at any alignment.
            std::memcpy(&len, cmd + 2, 2);
            if (left < 4u + len)
                break;
            GXCmdReader r(cmd + 4, len);
            // A refused payload is still skipped by its declared length, so one bad register does
            // not throw off the decoding of the commands after it.
            if (!applyState(cmd[1], r) || !r.ok())
                ++stats.badCommands;
            used = 4u + len;
        } else if (op == GX_CMD_CALL_DL) {
            // One opcode byte, an 8-byte host address and a 4-byte size make 13 bytes.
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
            // The low three bits of the opcode select the vertex format and the rest the
            // primitive. The payload length depends on the current vertex descriptor and format,
            // so state commands must be applied in stream order: 4 vertices of 12 bytes give 3 +
            // 48 = 51 bytes, and a stale descriptor would misplace every command that follows.
            U16 count;
            std::memcpy(&count, cmd + 1, 2);
            const U32 bytes = 3u + static_cast<U32>(count) * gxVertexSize(regs, op & 7);
            if (left < bytes)
                break;
            draw(static_cast<U8>(op & 0xF8), static_cast<U8>(op & 7), count, cmd + 3);
            ++stats.draws;
            used = bytes;
        } else {
            // Unknown opcode: the rest of this buffer cannot be parsed.
            ++stats.badCommands;
            // Returning n gives up the rest of the buffer. For a display list that equals its
            // size, so the calling level does not count the same error a second time.
            flushBinned();
            return n;
        }
        // Counts commands inside display lists as well as the calls to them, and also those
        // refused with a known opcode.
        ++stats.commands;
        pos += used;
    }
    // Kept draws point into the buffer, which the caller may reuse after the return. Nested levels
    // skip this, so a batch can run on across the end of a display list.
    if (depth == 0)
        flushBinned();
    // The loop tests for a break point only in front of a command, so one placed just after the
    // last command needs its own test.
    if (fromFifo && pos == n && takeBreakPt(p + pos)) {
        // Reached exactly at the end of what was written: the processor is there now.
        if (breakPtHook)
            breakPtHook();
    }
    return pos;
}

// The order of the reads is the payload layout. Indices are checked before they are used, and most
// selector fields are masked or clamped as they are stored, so later code can rely on their range.
// False makes execute count the command as bad.
bool GXProcessor::applyState(U8 reg, GXCmdReader& r) {
    GXRegs& g = regs;
    switch (reg) {
    case GX_REG_VTXDESC:
        // One byte per attribute, from GX_VA_POS up. Entries below it cannot be set here or
        // through GX_REG_VTXDESC_ONE, so they keep the zero from reset.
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
        // These limits match the sizes of texGen, the channel arrays and tev. At least one TEV
        // stage is always left, so a count of 0 becomes 1.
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
        // Ids 0 and 1 write only the RGB of their row, 2 and 3 only the alpha, and 4 and 5 all
        // four bytes. GX_ALPHA1, for example, is 3 and writes dst[1][3], leaving the colour of
        // that row alone.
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
        // chanCtrl holds both colour channels and then both alpha channels. A combined id sets one
        // of each: GX_COLOR1A1 is 5 and writes entries 1 and 3.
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
        // A colour argument has 16 choices and an alpha argument 8, hence the two masks. The bias
        // below is reduced modulo 3, so a value of 3 is stored as 0.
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
        // These registers are signed and wider than a byte, unlike the constant colours above:
        // values are held to -1024..1023.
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
        // Stored unmasked, because the null markers such as GX_TEXMAP_NULL lie outside the eight
        // real indices. Code that indexes with these fields has to test for them first.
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
        // Three more payload bytes are read in order but not kept.
        r.u8();
        r.u8();
        r.u8();
        return true;
    }
    case GX_REG_TEX_IMG_ATTR: {
        const U8 m = r.u8();
        if (m >= 8)
            return false;
        // A size of 0 becomes 1, so later code never meets an empty image.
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
        // The count is in blocks of 32 bytes, so 16 means 512 bytes.
        const U32 bytes = static_cast<U32>(r.u16()) * 32u;
        // addr is tested first so that the subtraction cannot wrap. At address 0xFFFE0 there are
        // 32 bytes left: a count of 1 fits and a count of 2 is refused.
        if (!src || addr >= GX_TMEM_SIZE || bytes > GX_TMEM_SIZE - addr)
            return false;
        std::memcpy(m_tmem.data() + addr, src, bytes);
        // The generation is part of TexKey, so a texture decoded with the earlier palette contents
        // no longer matches.
        ++m_tlutGen;
        return true;
    }
    case GX_REG_MTX_POS: {
        const U8 id = r.u8();
        // Ids are row numbers, not matrix numbers. A matrix takes three of the 64 rows, so 61 is
        // the last start that fits; the normal memory has 32 rows, which gives 29 below.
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
        // Ids below 64 share posMem with the position matrices, and those from 64 up go to
        // postMem. A 2x4 matrix needs one row less, so it may start at row 62 where a three-row
        // matrix is refused.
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
        // Clamped to 61 so that the three rows read from the index stay inside posMem.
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
            // The finite test is needed because std::clamp does not turn a NaN into a number. An
            // infinity also becomes 0 rather than the nearer limit.
            const F32 f = r.f32();
            v = std::isfinite(f) ? std::clamp(f, -32768.0f, 32768.0f) : 0.0f;
        }
        return true;
    case GX_REG_SCISSOR:
        // Compared as unsigned, so a value with the top bit set, such as 0xFFFFFFFF, becomes 4096
        // and not a negative edge.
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
        // Depth values are 24 bits wide, so the upper byte is dropped.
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
        // The payload is checked before acting because a copy writes through dest. The other
        // registers can leave this check to execute, which makes it after the call.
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
        // execute has already flushed the kept draws, so everything before the token is in the
        // frame buffer. The release store publishes that to a thread that reads the token with
        // acquire, and it comes before the hook so the hook finds the token in place.
        drawSyncReached.store(g.drawSync, std::memory_order_release);
        if (drawSyncHook)
            drawSyncHook(g.drawSync);
        return true;
    case GX_REG_DRAW_DONE:
        drawDonePending = true;
        return true;
    case GX_REG_INVAL_TEX:
        // The cache key holds an image's address and format but not its pixels, so an image
        // rewritten at the same address would still match its old entry without this.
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
        // Sets the first four fields of GX_REG_BLEND alone; the write enables and dithering keep
        // their values.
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

// Triangles are either queued for the worker pool or, with one thread, transformed and assembled
// here. Lines and points take the immediate path in both cases. An empty draw returns before any
// set-up.
void GXProcessor::draw(U8 prim, U8 fmt, U32 count, const U8* data) {
    if (count == 0)
        return;
    m_simd = !gxScalarOnly();
    const bool triangles =
        prim == GX_QUADS || prim == GX_TRIANGLES || prim == GX_TRIANGLESTRIP || prim == GX_TRIANGLEFAN;
    // Only the description of the draw is queued; data still points into the command buffer or
    // display list, and the vertices are transformed at the flush.
    if (triangles && m_workers.threads() > 1) {
        // Nothing a draw reads can change before the batch is flushed: any other command flushes it.
        m_pending.push_back({prim, fmt, count, data, 0});
        return;
    }
    // Lines and points are drawn at once, after the triangles before them.
    flushBinned();
    prepareDraw();
    GXVertexPlan& plan = m_plans[fmt];
    plan.build(regs, fmt);
    if (triangles) {
        m_screen.resize(count);
        m_outcodes.resize(count);
        transformVertices(plan, data, 0, 0, count);
        // Must be set before assemble: it gives the index of the draw's first vertex, and a
        // clipped triangle is transformed again from this plan and data.
        m_asm = {&plan, data, 0};
        assemble(prim, count);
        return;
    }
    m_verts.resize(count);
    for (U32 i = 0; i < count; ++i)
        plan.transform(data + static_cast<size_t>(i) * plan.size(), m_verts[i]);
    const GXVertex* v = m_verts.data();
    switch (prim) {
    case GX_LINES:
        // A vertex left without a partner is ignored: 5 vertices give 2 separate lines, while the
        // strip below joins them into 4.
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
}

// Turns the vertex order of a primitive into triangles given as indices into m_screen, offset by
// the draw's first vertex. Vertices that do not complete a primitive are ignored.
void GXProcessor::assemble(U8 prim, U32 count) {
    const size_t f = m_asm.first;
    switch (prim) {
    case GX_QUADS:
        // Each quad is split along the diagonal from its first to its third corner: vertices 4 to
        // 7 give (4, 5, 6) and (4, 6, 7), both wound the same way.
        for (U32 i = 0; i + 3 < count; i += 4) {
            drawTriangle(f + i, f + i + 1, f + i + 2);
            drawTriangle(f + i, f + i + 2, f + i + 3);
        }
        break;
    case GX_TRIANGLES:
        for (U32 i = 0; i + 2 < count; i += 3)
            drawTriangle(f + i, f + i + 1, f + i + 2);
        break;
    case GX_TRIANGLESTRIP:
        for (U32 i = 0; i + 2 < count; ++i) {
            // Every second triangle of a strip has the opposite winding, so its first two vertices
            // are swapped, or culling would drop half the strip. For i = 1 the triangle is (2, 1,
            // 3).
            if (i & 1)
                drawTriangle(f + i + 1, f + i, f + i + 2);
            else
                drawTriangle(f + i, f + i + 1, f + i + 2);
        }
        break;
    default:
        // What remains is the fan, since draw passes only triangle primitives. All triangles share
        // the first vertex: 5 vertices give (0, 1, 2), (0, 2, 3) and (0, 3, 4).
        for (U32 i = 1; i + 1 < count; ++i)
            drawTriangle(f, f + i, f + i + 1);
        break;
    }
}

// Each m_color word already holds its bytes in RGBA order, so a plain copy gives the rows. It
// shows only what has been executed; commands still waiting in the FIFO have to be drained first.
void GXProcessor::readEfb(std::vector<U8>& rgba) const {
    rgba.resize(GX_EFB_WIDTH * GX_EFB_HEIGHT * 4);
    std::memcpy(rgba.data(), m_color.data(), rgba.size());
}

// Repacks the stored RGBA bytes as a number with alpha on top: bytes 10 20 30 FF in hex give
// 0xFF102030. x and y must lie inside the embedded frame buffer.
U32 GXProcessor::peekColor(U32 x, U32 y) const {
    U8 c[4];
    std::memcpy(c, &m_color[y * GX_EFB_WIDTH + x], 4);
    return (static_cast<U32>(c[3]) << 24) | (c[0] << 16) | (c[1] << 8) | c[2];
}
