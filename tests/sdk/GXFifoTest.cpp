// The FIFO and the pipe: commands run only when flushed, commands larger than the FIFO, redirection,
// breakpoints and draw-sync tokens, and refusal of malformed commands.
#include <gtest/gtest.h>

#include "sdk/gx/GX.h"
#include "sdk/gx/GXHost.h"

#include <limits>
#include <vector>

namespace {

// Every test starts here with a fresh 64 KiB FIFO and a known drawing state. Vertex format 1
// carries only a position of two floats, so a vertex is 8 bytes. Lighting is off and the colour
// comes from the white material register. Tests that need more attributes or stages add them after
// this call, since it clears the vertex description.
void setup2D() {
    gxHostReset();
    GXInit(nullptr, 64 * 1024);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XY, GX_F32, 0);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetNumChans(1);
    GXSetNumTevStages(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR0A0, {255, 255, 255, 255});
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetCullMode(GX_CULL_NONE);
}

U32 efbPixel(U16 x, U16 y) {
    U32 c = 0;
    GXPeekARGB(x, y, &c);
    return c;
}

int g_breaks = 0;
// The token is read inside the callback, because by the time the flush returns the processor has
// gone on to later tokens.
U16 g_tokenAtBreak = 0;
void onBreak() {
    ++g_breaks;
    g_tokenAtBreak = GXReadDrawSync();
}

} // namespace

TEST(GXFifo, CommandsRunWhenFlushed) {
    setup2D();
    // Read after the set-up, so the comparison covers only the draw-sync command that follows.
    const U64 before = gxHostStats().commands;
    GXSetDrawSync(0x1234);
    EXPECT_EQ(gxHostStats().commands, before);
    EXPECT_NE(GXReadDrawSync(), 0x1234);
    GXFlush();
    EXPECT_EQ(GXReadDrawSync(), 0x1234);
    void* readPtr = nullptr;
    void* writePtr = nullptr;
    GXGetFifoPtrs(GXGetCPUFifo(), &readPtr, &writePtr);
    EXPECT_EQ(readPtr, writePtr); // drained
}

TEST(GXFifo, DrawLargerThanTheFifo) {
    // 40,000 points of 8 bytes do not fit a 64 KiB FIFO in one piece.
    setup2D();
    const U32 n = 40000;
    // A draw is one byte that joins primitive and vertex format, a 16-bit vertex count, then the
    // raw vertices. 40,000 still fits the count, whose limit is 65,535.
    GXWGFifo.u8(static_cast<U8>(GX_POINTS) | static_cast<U8>(GX_VTXFMT1));
    GXWGFifo.u16(static_cast<U16>(n));
    // The vertices come to 320,000 bytes, so the processor has to consume part of the draw while
    // the rest is still being written. x runs from -0.999 to 0.996 and repeats every 400 points;
    // the 0.001 keeps the first point off the clip edge.
    for (U32 i = 0; i < n; ++i) {
        // Projection is the identity: map points into clip space along a diagonal.
        GXWGFifo.f32(-1.0f + 2.0f * (i % 400) / 400.0f + 0.001f);
        GXWGFifo.f32(1.0f - 2.0f * (i % 400) / 400.0f - 0.001f);
    }
    GXDrawDone();
    EXPECT_EQ(gxHostStats().badCommands, 0u);
    EXPECT_EQ(gxHostStats().draws, 1u);
    // The triangle figure goes up by one for each point too, so this shows that no vertex was lost
    // where the FIFO wrapped.
    EXPECT_EQ(gxHostStats().triangles, n);
}

TEST(GXFifo, RedirectedWritesLandInMemory) {
    setup2D();
    std::vector<U8> buffer(64, 0);
    GXRedirectWriteGatherPipe(buffer.data());
    GXWGFifo.u8(0xAB);
    GXWGFifo.u32(0x01020304);
    // One byte and one 32-bit word make five bytes: the pipe packs writes without padding.
    EXPECT_EQ(GXGetWriteGatherPipePtr(), buffer.data() + 5);
    GXRestoreWriteGatherPipe();
    EXPECT_EQ(buffer[0], 0xAB);
    U32 v;
    // Copied out because the word starts at an odd offset. The comparison holds only if the pipe
    // stores words in the host's byte order.
    std::memcpy(&v, &buffer[1], 4);
    EXPECT_EQ(v, 0x01020304u);
    GXFlush();
    EXPECT_EQ(gxHostStats().badCommands, 0u); // nothing of it went to the FIFO
}

TEST(GXFifo, BreakpointFiresWhenTheProcessorGetsThere) {
    setup2D();
    g_breaks = 0;
    GXSetBreakPtCallback(onBreak);
    GXSetDrawSync(1);
    void* pos = nullptr;
    // The write pointer taken between the two tokens marks the end of the first command, which is
    // where the breakpoint has to stop.
    GXGetFifoPtrs(GXGetCPUFifo(), nullptr, &pos);
    GXEnableBreakPt(pos);
    GXSetDrawSync(2);
    EXPECT_EQ(g_breaks, 0);
    GXFlush();
    EXPECT_EQ(g_breaks, 1);
    EXPECT_EQ(g_tokenAtBreak, 1); // commands before the position ran, those after not yet
    EXPECT_EQ(GXReadDrawSync(), 2);
    GXSetDrawSync(3);
    GXFlush();
    EXPECT_EQ(g_breaks, 1); // fires once per arming
    // Armed at the current end: fires at the next flush.
    GXGetFifoPtrs(GXGetCPUFifo(), nullptr, &pos);
    GXEnableBreakPt(pos);
    GXFlush();
    EXPECT_EQ(g_breaks, 2);
    // Breakpoint and callback are global to the library, so they are taken down before another
    // test runs.
    GXDisableBreakPt();
    GXSetBreakPtCallback(nullptr);
}

TEST(GXFifo, MalformedCommandsAreRefused) {
    struct Case {
        const char* name;
        std::vector<U8> bytes;
    };
    // Builds a state command: opcode, register, 16-bit payload length with the low byte first,
    // payload. The high length byte is fixed at zero, so a payload may have at most 255 bytes; the
    // longest here has 37.
    auto state = [](U8 reg, std::vector<U8> payload) {
        std::vector<U8> c = {GX_CMD_STATE, reg, static_cast<U8>(payload.size()), 0};
        for (U8 b : payload)
            c.push_back(b);
        return c;
    };
    // Each entry breaks one rule and keeps the rest of the command well formed where it can. The
    // last one announces 3 vertices, which need 24 bytes, and supplies two.
    const Case cases[] = {
        {"unknown register", state(200, {1, 2, 3})},
        {"short payload", state(GX_REG_ZMODE, {1})},
        {"stage out of range", state(GX_REG_TEV_ORDER, {40, 0, 0, 4})},
        {"map out of range", state(GX_REG_TEX_IMG_ATTR, {9, 8, 0, 8, 0, 1})},
        {"light out of range", state(GX_REG_LIGHT_COLOR, {8, 1, 2, 3, 4})},
        {"matrix out of range", state(GX_REG_MTX_NRM, std::vector<U8>(1 + 36, 31))},
        {"palette past texture memory", state(GX_REG_LOAD_TLUT, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15, 0, 0, 16})},
        {"unknown opcode", {0x33, 0x10, 0x00}},
        {"list cut inside a draw", {static_cast<U8>(GX_TRIANGLES) | static_cast<U8>(GX_VTXFMT1), 3, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        setup2D();
        // Runs the set-up commands first, so the count read next can change only through the list.
        GXFlush();
        const U64 bad = gxHostStats().badCommands;
        GXCallDisplayList(c.bytes.data(), static_cast<U32>(c.bytes.size()));
        GXFlush();
        // Exactly one more: the bytes left over after a refusal, such as the two behind the
        // unknown opcode, must not be counted as further bad commands.
        EXPECT_EQ(gxHostStats().badCommands, bad + 1) << c.name;
        // The processor goes on with the commands after the list.
        GXSetDrawSync(77);
        GXFlush();
        EXPECT_EQ(GXReadDrawSync(), 77) << c.name;
    }
}

TEST(GXFifo, CopyClearsWithTheUpdateMasks) {
    setup2D();
    std::vector<U8> xfb(640 * 480 * 2);
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    GXSetCopyClear({10, 20, 30, 255}, 0x123456);
    // Depth updates must be on here, as the clear during the copy writes depth only under that
    // mask.
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    GXCopyDisp(xfb.data(), GX_TRUE);
    U32 z = 0;
    GXPeekZ(5, 5, &z);
    EXPECT_EQ(efbPixel(5, 5) & 0xFFFFFF, 0x0A141Eu);
    EXPECT_EQ(z, 0x123456u);
    // With colour updates off the clear leaves colour alone.
    GXSetColorUpdate(GX_FALSE);
    // Depth updates go off as well, so the second clear must leave both the colour and the
    // 0x123456 from the first one.
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetCopyClear({200, 200, 200, 255}, 0);
    GXCopyDisp(xfb.data(), GX_TRUE);
    GXPeekZ(5, 5, &z);
    EXPECT_EQ(efbPixel(5, 5) & 0xFFFFFF, 0x0A141Eu);
    EXPECT_EQ(z, 0x123456u);
}

TEST(GXFifo, NonFiniteGeometryDrawsNothingHarmful) {
    // Broken matrices and coordinates must not reach the integer rasteriser.
    setup2D();
    const F32 inf = std::numeric_limits<F32>::infinity(), nan = std::numeric_limits<F32>::quiet_NaN();
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetNumTexGens(1);
    // Each row is x, y, s, t. Five of the six vertices have one broken value, in a position or a
    // texture coordinate; the fifth is finite, so good and bad vertices meet in one triangle.
    const F32 points[][4] = {{0, 0, nan, 0},       {inf, 0, 0, 0},     {0.5f, -inf, 0, 0},
                             {0.1f, 0.1f, 0, nan}, {0.9f, 0.1f, 0, 0}, {0.1f, 0.9f, inf, 0}};
    GXWGFifo.u8(static_cast<U8>(GX_TRIANGLES) | static_cast<U8>(GX_VTXFMT1));
    GXWGFifo.u16(6);
    for (const auto& p : points)
        for (F32 v : p)
            GXWGFifo.f32(v);
    GXWGFifo.u8(static_cast<U8>(GX_LINES) | static_cast<U8>(GX_VTXFMT1));
    GXWGFifo.u16(2);
    for (int i = 0; i < 2; ++i)
        for (F32 v : points[i])
            GXWGFifo.f32(v);
    GXDrawDone();
    EXPECT_EQ(gxHostStats().badCommands, 0u);
    // Both draws count: bad numbers are no reason to refuse a well-formed command.
    EXPECT_EQ(gxHostStats().draws, 2u);
}

namespace {
int g_doneCalls = 0;
U16 g_syncSeen = 0;
void onDone() {
    ++g_doneCalls;
}
void onSync(U16 token) {
    g_syncSeen = token;
}
} // namespace

TEST(GXFifo, DrawDoneAndDrawSyncCallbacks) {
    setup2D();
    g_doneCalls = 0;
    GXSetDrawDoneCallback(onDone);
    GXSetDrawSyncCallback(onSync);
    // The token has its top and bottom bits set, so a value cut short on the way to the callback
    // would show.
    GXSetDrawSync(0x8001);
    EXPECT_EQ(g_syncSeen, 0);
    GXDrawDone();
    EXPECT_EQ(g_syncSeen, 0x8001);
    EXPECT_EQ(g_doneCalls, 1);
    GXSetDrawDoneCallback(nullptr);
    GXSetDrawSyncCallback(nullptr);
}

TEST(GXFifo, SecondColourChannel) {
    // Two channels: stage 0 takes channel 0 (vertex colour), stage 1 puts channel 1 (its register
    // colour) in REG0, stage 2 adds the two.
    setup2D();
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetNumChans(2);
    GXSetNumTevStages(3);
    // With lighting off the channel gives its material colour unchanged, here the vertex colour;
    // channel 1 below gives its register.
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR1A1, {0, 40, 200, 255});
    // The stage set-up lives in the graphics layer's writers; here the commands are built by hand.
    auto order = [](U8 stage, U8 chan) {
        GXCmd c(GX_REG_TEV_ORDER);
        c.u8(stage).u8(GX_TEXCOORD_NULL).u8(GX_TEXMAP_NULL).u8(chan);
        gxPipeWrite(c.data(), c.size());
    };
    // A stage computes d + (1 - c) * a + c * b. With a, b and c zero it passes d through.
    auto colour = [](U8 stage, U8 a, U8 b, U8 cc, U8 d, U8 out) {
        GXCmd c(GX_REG_TEV_COLOR_CALC);
        c.u8(stage).u8(a).u8(b).u8(cc).u8(d).u8(GX_TEV_ADD).u8(GX_TB_ZERO).u8(GX_CS_SCALE_1).u8(1).u8(out);
        gxPipeWrite(c.data(), c.size());
    };
    order(0, GX_COLOR0A0);
    order(1, GX_COLOR1A1);
    order(2, GX_COLOR_NULL);
    colour(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, GX_TEVPREV);
    // Writing to REG0 leaves stage 0's result in PREV for stage 2.
    colour(1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, GX_TEVREG0);
    // With c at one, b passes whole: REG0 (0, 40, 200) plus PREV (100, 0, 0) gives (100, 40, 200).
    colour(2, GX_CC_ZERO, GX_CC_C0, GX_CC_ONE, GX_CC_CPREV, GX_TEVPREV);
    GXWGFifo.u8(static_cast<U8>(GX_TRIANGLES) | static_cast<U8>(GX_VTXFMT1));
    GXWGFifo.u16(3);
    const F32 pts[3][2] = {{-1, 1}, {1, 1}, {-1, -1}};
    for (const auto& p : pts) {
        GXWGFifo.f32(p[0]);
        GXWGFifo.f32(p[1]);
        GXWGFifo.u32(0xFF000064u); // r 100, g 0, b 0, a 255
    }
    // Nothing is flushed before this, so the peek itself has to see the finished triangle.
    U32 c = 0;
    GXPeekARGB(20, 20, &c);
    EXPECT_EQ(c & 0xFFFFFF, 0x6428C8u); // (100, 40, 200)
}
