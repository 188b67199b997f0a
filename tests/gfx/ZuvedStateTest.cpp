// Change detection of the emulated state: what a flush sends after setters, as tables of cases.
#include "ZuvedFixture.h"

#include <functional>
#include <string>

namespace {

// One table row: the repeat test runs set twice, and name is printed when the second run still
// sent bytes.
struct Setter {
    const char* name;
    std::function<void()> set;
};

// The state setters with a value other than the start-up one.
const std::vector<Setter>& setters() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<Setter> table = {
        {"depth test", [] { zuvedEnable(GL_DEPTH_TEST); }},
        {"depth func", [] { zuvedDepthFunc(GL_LEQUAL); }},
        {"depth mask", [] { zuvedDepthMask(GL_FALSE); }},
        {"cull face", [] { zuvedEnable(GL_CULL_FACE); }},
        {"front face", [] { zuvedFrontFace(GL_CW); }},
        {"blend", [] { zuvedEnable(GL_BLEND); }},
        {"blend func", [] { zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }},
        {"blend equation", [] { zuvedBlendEquationEXT(GL_FUNC_SUBTRACT); }},
        {"colour mask", [] { zuvedColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE); }},
        {"alpha test", [] { zuvedEnable(GL_ALPHA_TEST); }},
        {"alpha func", [] { zuvedAlphaFunc(GL_GREATER, 0.5f); }},
        {"polygon offset", [] { zuvedEnable(GL_POLYGON_OFFSET_FILL); }},
        {"fog", [] { zuvedEnable(GL_FOG); }},
        {"lighting", [] { zuvedEnable(GL_LIGHTING); }},
        {"texture 2D", [] { zuvedEnable(GL_TEXTURE_2D); }},
        {"texture env", [] { zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE); }},
        {"current colour", [] { zuvedColor4ub(10, 20, 30, 40); }},
        {"viewport", [] { zuvedViewport(10, 10, 300, 200); }},
        {"scissor", [] { zuvedScissor(5, 5, 100, 100); }},
        {"clear colour", [] { zuvedClearColor(0.5f, 0.25f, 0.0f, 1.0f); }},
    };
    return table;
}

} // namespace

// The rows build on each other: what one row sets stays set for the rows after it. In each round
// the first flush takes the bytes of the change, so whatever the second one returns can only come
// from setting the same value again.
TEST_F(ZuvedTest, RepeatingAStateWritesNoCommandBytes) {
    for (const Setter& s : setters()) {
        s.set();
        flushBytes();
        GXFlush();
        s.set();
        EXPECT_TRUE(flushBytes().empty()) << s.name;
    }
    // With the whole table in force, a flush with no setter before it must send nothing either.
    EXPECT_TRUE(flushBytes().empty());
}

// Going back to the disabled value before a flush must not cancel the pair out: the register still
// has to be sent, and its enable byte has to hold the value for off. Alpha test has no separate
// off value here; off is the comparison GX_ALWAYS, which lets each pixel pass.
TEST_F(ZuvedTest, EnableThenDisableBeforeADrawSendsTheDisabledMode) {
    struct Case {
        GLenum cap;
        U8 reg;
        size_t field; // payload byte that carries the enable
        U8 disabled;
    };
    const Case cases[] = {
        {GL_DEPTH_TEST, GX_REG_ZMODE, 0, GX_FALSE},
        {GL_BLEND, GX_REG_BLEND, 0, GX_BM_NONE},
        {GL_ALPHA_TEST, GX_REG_ALPHA_CMP, 0, GX_ALWAYS},
        {GL_CULL_FACE, GX_REG_CULL, 0, GX_CULL_NONE},
        {GL_FOG, GX_REG_FOG, 0, GX_FOG_NONE},
    };
    for (const Case& c : cases) {
        zuvedEnable(c.cap);
        zuvedDisable(c.cap);
        const std::vector<U8> payload = lastPayload(flushBytes(), c.reg);
        // A register that was not sent gives an empty payload, so the size is checked before the
        // byte is read.
        ASSERT_GT(payload.size(), c.field) << std::hex << c.cap;
        EXPECT_EQ(payload[c.field], c.disabled) << std::hex << c.cap;
    }
}

TEST_F(ZuvedTest, SettersStoreTheGXValues) {
    zuvedDepthFunc(GL_LESS);
    EXPECT_EQ(g_state.depthFunc, U32(GX_GREATER)) << "depth is kept reversed";
    // A value that is no comparison function leaves the stored one alone.
    zuvedDepthFunc(0x1234);
    EXPECT_EQ(g_state.depthFunc, U32(GX_GREATER));
    // Reversing the depth turns the clear value round as well: the far value 1.0 is stored as 0
    // and the near value 0.0 as 0xFFFFFF, the largest 24-bit number.
    zuvedClearDepth(1.0);
    EXPECT_EQ(g_state.clearDepth, 0u);
    zuvedClearDepth(0.0);
    EXPECT_EQ(g_state.clearDepth, 0xFFFFFFu);
    // With the default front face (counter-clockwise), culling back faces culls GX's front.
    zuvedCullFace(GL_BACK);
    zuvedEnable(GL_CULL_FACE);
    EXPECT_EQ(lastPayload(flushBytes(), GX_REG_CULL), (std::vector<U8>{GX_CULL_FRONT}));
    // The reference is limited to 1.0 before it is scaled to a byte, so 2.0 gives 255.
    zuvedAlphaFunc(GL_GEQUAL, 2.0f);
    EXPECT_EQ(g_state.alphaRef, 255);
    // Red is in the top byte: 2.0 is limited to FF, -1.0 to 00, 0.5 becomes 127.5 and is cut to
    // 7F, and alpha 1.0 gives FF.
    zuvedColor4f(2.0f, -1.0f, 0.5f, 1.0f);
    EXPECT_EQ(g_state.currentColor[0].word(), 0xFF007FFFu);
}

TEST_F(ZuvedTest, TextureEnableOnUnitThreeMarksOnlyThatUnit) {
    // Only unit 1 is marked at the start, so a bit that is lost or wrongly added shows up.
    g_dirty.tevUnits = 0x02;
    g_dirty.textureUnits = 0;
    zuvedActiveTextureARB(GL_TEXTURE0_ARB + 3);
    zuvedEnable(GL_TEXTURE_2D);
    // The count reaches up to the highest enabled unit, 3 + 1 = 4, although units 0 to 2 are off.
    // Bit 3 joins the mark that was there: 0x02 | 0x08 = 0x0A.
    EXPECT_EQ(g_state.texUnitsUsed, 4u);
    EXPECT_EQ(g_dirty.tevUnits, 0x0A) << "units 0..2 keep their bits";
    EXPECT_EQ(g_dirty.textureUnits, 0x08);
    // No enabled unit is left below unit 3, so the count falls from 4 straight to 0 and not to 3.
    zuvedDisable(GL_TEXTURE_2D);
    EXPECT_EQ(g_state.texUnitsUsed, 0u);
}

TEST_F(ZuvedTest, ReverseSubtractIsDrawnAsAnAdditiveBlend) {
    zuvedEnable(GL_BLEND);
    zuvedBlendEquationEXT(GL_FUNC_REVERSE_SUBTRACT);
    const std::vector<U8> blend = lastPayload(flushBytes(), GX_REG_BLEND);
    ASSERT_GE(blend.size(), 3u);
    // Byte 0 is the blend mode and the next two are the factors; one and one add source and
    // destination.
    EXPECT_EQ(blend[0], GX_BM_BLEND);
    EXPECT_EQ(blend[1], GX_BL_ONE);
    EXPECT_EQ(blend[2], GX_BL_ONE);
}

TEST_F(ZuvedTest, StringsAndQueries) {
    EXPECT_STREQ(reinterpret_cast<const char*>(zuvedGetString(GL_VENDOR)), "ZorvikGames");
    EXPECT_STREQ(reinterpret_cast<const char*>(zuvedGetString(GL_RENDERER)), "ZuvED");
    EXPECT_STREQ(reinterpret_cast<const char*>(zuvedGetString(GL_VERSION)), "1.1");
    EXPECT_STREQ(reinterpret_cast<const char*>(zuvedGetString(0x1234)), "");
    // The odd start value shows whether a query wrote: a known name replaces it, an unknown one
    // must leave it.
    GLint v = -7;
    zuvedGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    EXPECT_EQ(v, 1024);
    v = -7;
    zuvedGetIntegerv(0x4321, &v);
    EXPECT_EQ(v, -7);
    // The unknown names asked for above leave no error behind.
    EXPECT_EQ(zuvedGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ZuvedTest, AttributeStackRestoresOnlyItsGroups) {
    zuvedEnable(GL_BLEND);
    zuvedEnable(GL_LIGHTING);
    // Both groups are named in the mask, but only blending comes back on at the pop.
    zuvedPushAttrib(GL_LIGHTING_BIT | GL_COLOR_BUFFER_BIT);
    zuvedDisable(GL_BLEND);
    zuvedDisable(GL_LIGHTING);
    zuvedPopAttrib();
    EXPECT_TRUE(zuvedIsEnabled(GL_BLEND));
    EXPECT_FALSE(zuvedIsEnabled(GL_LIGHTING)) << "the lighting bit restores nothing";
}

TEST_F(ZuvedTest, ListRecordingCapturesTheStateItEstablishesAndItsDraws) {
    static const F32 verts[] = {0, 0, 0, 50, 0, 0, 0, 50, 0};
    zuvedVertexPointer(3, GL_FLOAT, 0, verts);
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedEnable(GL_DEPTH_TEST);
    // Sends the depth test enable before recording starts, so that setting it again inside the
    // list really is no change.
    flushBytes();
    const GLuint list = zuvedGenLists(1);
    ASSERT_EQ(list, 1u);
    zuvedNewList(list, GL_COMPILE);
    zuvedDepthFunc(GL_LEQUAL);     // changes: goes into the list
    zuvedEnable(GL_DEPTH_TEST);    // set again, unchanged: still goes into the list
    zuvedDrawArrays(GL_TRIANGLES, 0, 3);
    zuvedBlendFunc(GL_ONE, GL_ONE); // after the draw and never drawn: not in the list
    zuvedEndList();
    ASSERT_TRUE(zuvedIsList(list));
    // The list's bytes hold the depth mode and one draw; no blend.
    const TZuvedDisplayList* rec = zuvedHostList(list);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->drawCount, 1);
    EXPECT_EQ(rec->stateSet.flags & ZUVED_DIRTY_DEPTH, U32(ZUVED_DIRTY_DEPTH));
    EXPECT_EQ(rec->stateSet.flags & ZUVED_DIRTY_BLEND, 0u);
    const std::vector<U8> bytes(rec->data, rec->data + rec->size);
    // The payload carries enable, function and write mask together, so the unchanged enable
    // travels with the new function. GL_LEQUAL appears as GX_GEQUAL because depth is reversed.
    EXPECT_EQ(lastPayload(bytes, GX_REG_ZMODE), (std::vector<U8>{GX_TRUE, GX_GEQUAL, GX_TRUE}));
    EXPECT_TRUE(lastPayload(bytes, GX_REG_BLEND).empty());
    size_t draws = 0;
    // Steps over whole state packets, so that a payload byte that looks like a draw command is not
    // counted. The walk ends at the first draw because the bytes after it are not parsed; it
    // proves that a draw is there, and drawCount above gives the number.
    for (size_t p = 0; p < bytes.size();) {
        if (bytes[p] == GX_CMD_STATE) {
            U16 len;
            // The payload length is in the two bytes after the command and register bytes, which
            // makes the packet 4 + len bytes long. It is copied out because it may lie at an
            // unaligned address.
            std::memcpy(&len, &bytes[p + 2], 2);
            p += 4 + len;
        } else if (bytes[p] >= GX_CMD_DRAW_FIRST && bytes[p] <= GX_CMD_DRAW_LAST) {
            ++draws;
            break;
        } else {
            ++p;
        }
    }
    EXPECT_EQ(draws, 1u);
    // The blend change made while recording is still sent by the next live flush.
    EXPECT_FALSE(lastPayload(flushBytes(), GX_REG_BLEND).empty());
}
