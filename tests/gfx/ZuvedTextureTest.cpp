// Texture uploads, parameters and names; the texture-environment translation; lights and fog as
// the flush sends them.
#include "ZuvedFixture.h"

#include <cmath>

namespace {

// Follows the active unit: after a call of zuvedActiveTextureARB it returns the texture of that
// other unit. It reads the library's own record, so tests can check fields directly.
const TZuvedTexture* bound() {
    return g_pActiveTexture[g_activeTextureARB];
}

// Leaves the new name bound on the active unit, so the uploads that follow and bound() refer to
// it. Callers that need no name can ignore the result.
GLuint newTexture() {
    GLuint t;
    zuvedGenTextures(1, &t);
    zuvedBindTexture(GL_TEXTURE_2D, t);
    return t;
}

// Copies the bytes because the floats in a payload follow a single byte and are not aligned. The
// caller must make sure that offset + 4 lies within the payload.
F32 f32At(const std::vector<U8>& p, size_t offset) {
    F32 v;
    std::memcpy(&v, &p[offset], 4);
    return v;
}

} // namespace

TEST_F(ZuvedTest, UploadTableChoosesTheSmallestFormat) {
    struct Case {
        GLint internal;
        // The type takes part in the choice: GL_RGBA from bytes becomes CMPR with an alpha image,
        // but from 1_5_5_5_REV pixels a single RGB5A3 image.
        GLenum type;
        U32 format;
        // Format of the separate alpha image, or -1 when there is none.
        S32 alt;
        // Just the colour and alpha bits; the others are masked off before the comparison.
        U32 flags;
    };
    const U32 C = ZUVED_TEX_COLOR, A = ZUVED_TEX_ALPHA;
    const Case cases[] = {
        {GL_ALPHA, GL_UNSIGNED_BYTE, GX_TF_I4, -1, A},
        {1, GL_UNSIGNED_BYTE, GX_TF_I4, -1, A},
        {GL_LUMINANCE, GL_UNSIGNED_BYTE, GX_TF_I4, -1, C},
        {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, GX_TF_IA4, -1, C | A},
        {GL_INTENSITY, GL_UNSIGNED_BYTE, GX_TF_I4, -1, C | A},
        {GL_RGB, GL_UNSIGNED_BYTE, GX_TF_CMPR, -1, C},
        {GL_RGB4, GL_UNSIGNED_BYTE, GX_TF_CMPR, -1, C},
        {GL_RGBA, GL_UNSIGNED_BYTE, GX_TF_CMPR, GX_TF_I4, C | A},
        {GL_RGBA, GL_UNSIGNED_SHORT_1_5_5_5_REV, GX_TF_RGB5A3, -1, C | A},
        {ZUVED_TEX_I8, GL_UNSIGNED_BYTE, GX_TF_I8, -1, C},
        {ZUVED_TEX_IA8, GL_UNSIGNED_BYTE, GX_TF_IA8, -1, C | A},
        {ZUVED_TEX_RGB565, GL_UNSIGNED_BYTE, GX_TF_RGB565, -1, C},
        {ZUVED_TEX_RGBA8, GL_UNSIGNED_BYTE, GX_TF_RGBA8, -1, C | A},
        {ZUVED_TEX_CMPR, GL_UNSIGNED_BYTE, GX_TF_CMPR, -1, C | A},
    };
    // 16384 bytes, enough for the largest upload in the table; the row with the 16-bit type reads
    // only the first half.
    std::vector<U8> pixels(64 * 64 * 4, 255);
    for (const Case& c : cases) {
        // Each row needs a fresh texture, because an upload of the same size into one that has
        // storage would keep the format of the row before.
        newTexture();
        zuvedTexImage2D(GL_TEXTURE_2D, 0, c.internal, 64, 64, 0, GL_RGBA, c.type, pixels.data());
        EXPECT_EQ(zuvedGetTexGXFmtZORVIK(GL_TEXTURE_2D), c.format) << std::hex << c.internal;
        EXPECT_EQ(bound()->altFormat, c.alt) << std::hex << c.internal;
        EXPECT_EQ(bound()->flags & (C | A), c.flags) << std::hex << c.internal;
        EXPECT_TRUE(bound()->flags & ZUVED_TEX_STORAGE);
    }
    // Unknown internal formats are ignored.
    newTexture();
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGB2_EXT, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The texture is new, so the clear flag shows that the refused upload made no storage.
    EXPECT_FALSE(bound()->flags & ZUVED_TEX_STORAGE);
}

TEST_F(ZuvedTest, UploadEdgeCases) {
    newTexture();
    std::vector<U8> rgba(64 * 64 * 4, 255);
    // Opaque and fully transparent alpha only: no partial transparency.
    for (size_t i = 3; i < rgba.size(); i += 8)
        rgba[i] = 0;
    // The loop steps over two pixels at a time, so alpha is 0 in every second pixel and stays 255
    // in the others.
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    GLint partial = -1;
    zuvedGetTexParameteriv(GL_TEXTURE_2D, ZUVED_TEX_PARTIAL_ALPHA, &partial);
    EXPECT_EQ(partial, 0);
    // Byte 7 is the alpha of pixel 1, which the loop left at 255. One value between the two ends
    // is enough, and an upload of the same size must look at the alpha again.
    rgba[7] = 100;
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    zuvedGetTexParameteriv(GL_TEXTURE_2D, ZUVED_TEX_PARTIAL_ALPHA, &partial);
    EXPECT_EQ(partial, 1);
    // A colour-index image whose largest index is 9 becomes C4.
    newTexture();
    std::vector<U8> indices(16 * 16, 3);
    // A single pixel decides the format: 9 is above the 3 used elsewhere and still fits a 4-bit
    // index, which goes up to 15.
    indices[17] = 9;
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT, 16, 16, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE,
                    indices.data());
    EXPECT_EQ(bound()->format, U32(GX_TF_C4));
    EXPECT_TRUE(bound()->flags & ZUVED_TEX_PALETTE);
    // Parameters on a size that is not a power of two.
    newTexture();
    // The buffer is sized for 48 x 48, so the smaller levels below can read from it too.
    std::vector<U8> odd(48 * 48 * 4, 90);
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 48, 48, 0, GL_RGBA, GL_UNSIGNED_BYTE, odd.data());
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    // Neither setting is stored as asked for on a 48 x 48 image: the mipmapped filter becomes 1,
    // GX_LINEAR, and repeat becomes 0, GX_CLAMP.
    EXPECT_EQ(bound()->minFilter, 1u);
    EXPECT_EQ(bound()->wrapS, 0u);
    // A second level of the right size raises the max level; of the wrong size it is ignored.
    zuvedTexImage2D(GL_TEXTURE_2D, 1, GL_RGB, 24, 24, 0, GL_RGBA, GL_UNSIGNED_BYTE, odd.data());
    // Level 1 has to be 48 / 2 = 24 on each side.
    EXPECT_EQ(bound()->maxLevel, 1);
    // Level 2 has to be 12 x 12, so a width of 20 is refused even though the height fits.
    zuvedTexImage2D(GL_TEXTURE_2D, 2, GL_RGB, 20, 12, 0, GL_RGBA, GL_UNSIGNED_BYTE, odd.data());
    EXPECT_EQ(bound()->maxLevel, 1);
}

// Decided deviation: an upload of the same size into a texture that has storage keeps its format,
// and with it the colour and alpha flags that describe that format, whatever the new internal
// format says.
TEST_F(ZuvedTest, DecidedDeviation_ReuploadKeepsTheFlagsOfTheKeptFormat) {
    const U32 C = ZUVED_TEX_COLOR, A = ZUVED_TEX_ALPHA;
    newTexture();
    std::vector<U8> pixels(64 * 64 * 4, 255);
    zuvedTexImage2D(GL_TEXTURE_2D, 0, ZUVED_TEX_RGB565, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // RGB565 holds no alpha, so only the colour flag is set; the later uploads must leave it that
    // way.
    ASSERT_EQ(bound()->flags & (C | A), C);
    // In a new texture GL_ALPHA would give I4 with just the alpha flag, as the upload table shows.
    // Here the size matches, so format and flags both stay.
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(zuvedGetTexGXFmtZORVIK(GL_TEXTURE_2D), U32(GX_TF_RGB565));
    EXPECT_EQ(bound()->flags & (C | A), C);
    // A format that names its GX layout outright does not replace the kept one either.
    zuvedTexImage2D(GL_TEXTURE_2D, 0, ZUVED_TEX_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(bound()->flags & (C | A), C);
}

TEST_F(ZuvedTest, NewSizeAtLevelZeroMakesANewImage) {
    newTexture();
    std::vector<U8> big(64 * 64 * 4, 200), small(16 * 16 * 4, 50);
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, big.data());
    // The other side of the rule that a same-size upload keeps its storage: a new size at level 0
    // replaces the image.
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, small.data());
    EXPECT_EQ(bound()->width, 16u);
    // CMPR takes 4 bits a pixel, so 16 x 16 pixels need 256 / 2 = 128 bytes; the 64 x 64 image
    // needed 2048.
    EXPECT_EQ(bound()->imageSize, 128u);
}

TEST_F(ZuvedTest, DeletedNamesAreRefusedAndNotReused) {
    const GLuint first = newTexture();
    zuvedDeleteTextures(1, &first);
    // The freed slot may be taken again, but under another name, so an old copy of first cannot
    // reach the new texture.
    const GLuint second = newTexture();
    EXPECT_NE(first, second) << "a new generation of the slot";
    EXPECT_FALSE(zuvedIsTexture(first));
    EXPECT_TRUE(zuvedIsTexture(second));
    // Name 0 counts as a texture here, whereas standard glIsTexture returns false for it.
    EXPECT_TRUE(zuvedIsTexture(0));
}

TEST_F(ZuvedTest, TevWithoutTexturesPassesTheColour) {
    const std::vector<U8> bytes = flushBytes();
    // The counts are texture coordinates, colour channels and TEV stages; one stage remains even
    // without a texture.
    EXPECT_EQ(lastPayload(bytes, GX_REG_GENMODE), (std::vector<U8>{0, 1, 1}));
    // After the stage number come the inputs a, b, c and d. A stage adds d to the mix of a and b
    // by c, so three zeros and the rasterised colour in d pass that colour on unchanged.
    EXPECT_EQ(lastPayload(bytes, GX_REG_TEV_COLOR_CALC),
              (std::vector<U8>{0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, 0, 0, 0, 1, GX_TEVPREV}));
}

TEST_F(ZuvedTest, TevRecipesFollowTheTexture) {
    std::vector<U8> rgba(16 * 16 * 4, 255);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    newTexture();
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // A colour-only texture modulates colour and passes the rasterised alpha.
    std::vector<U8> bytes = flushBytes();
    // Here the rasterised alpha is input a. With c at zero the mix (1 - c) * a + c * b is just a,
    // and d adds nothing.
    EXPECT_EQ(lastPayload(bytes, GX_REG_TEV_ALPHA_CALC),
              (std::vector<U8>{0, GX_CA_RASA, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, 0, 0, 0, 1, GX_TEVPREV}));
    // With a separate alpha image: two stages and two maps; unit 1's stage and map come after.
    newTexture();
    // GL_RGBA from bytes is stored as a CMPR colour image and an I4 alpha image, which is why this
    // one texture fills two maps.
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    zuvedActiveTextureARB(GL_TEXTURE0_ARB + 1);
    zuvedEnable(GL_TEXTURE_2D);
    bytes = flushBytes();
    // Two coordinates, one channel and three stages: two stages for unit 0 and one for unit 1.
    EXPECT_EQ(lastPayload(bytes, GX_REG_GENMODE), (std::vector<U8>{2, 1, 3}));
    const auto orders = payloads(bytes, GX_REG_TEV_ORDER);
    ASSERT_GE(orders.size(), 3u);
    // An order holds stage, coordinate, map and channel. Unit 0's stages share coordinate 0 but
    // read maps 0 and 1, so unit 1 starts at stage 2 and map 2 while its coordinate is 1.
    // Numbering maps by unit would make it read unit 0's colour image.
    EXPECT_EQ(orders[0], (std::vector<U8>{0, 0, 0, GX_COLOR0A0})) << "alpha image first";
    EXPECT_EQ(orders[1], (std::vector<U8>{1, 0, 1, GX_COLOR0A0}));
    EXPECT_EQ(orders[2], (std::vector<U8>{2, 1, 2, GX_COLOR0A0}));
    // Environment scale 3.0 is sent as scale 1; 2.0 as scale 2.
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    // Unit 1 is still the active one and its stage is the last sent, so lastPayload returns its
    // packet; byte 7 of that is the scale.
    zuvedTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, 3.0f);
    EXPECT_EQ(lastPayload(flushBytes(), GX_REG_TEV_COLOR_CALC)[7], GX_CS_SCALE_1);
    zuvedTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, 2.0f);
    EXPECT_EQ(lastPayload(flushBytes(), GX_REG_TEV_COLOR_CALC)[7], GX_CS_SCALE_2);
}

TEST_F(ZuvedTest, UnexpressibleCombineStopsTheTranslation) {
    zuvedEnable(GL_TEXTURE_2D);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
    // TEV has no colour input for one minus a texture, so this unit cannot be built.
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_ONE_MINUS_SRC_COLOR);
    const std::vector<U8> bytes = flushBytes();
    EXPECT_TRUE(lastPayload(bytes, GX_REG_GENMODE).empty()) << "no counts are sent";
    // The flag has to survive the stopped flush, or the next one would not come back to send the
    // counts.
    EXPECT_TRUE(g_dirty.flags & ZUVED_DIRTY_TEXTURING);
    // The next flush counts the unit as clean and completes.
    EXPECT_FALSE(lastPayload(flushBytes(), GX_REG_GENMODE).empty());
    EXPECT_FALSE(g_dirty.flags & ZUVED_DIRTY_TEXTURING);
}

// Four constant registers: a fifth unit that needs one stops the flush that builds it, and the
// next flush counts it as built and sends the counts.
TEST_F(ZuvedTest, AFifthUnitNeedingAConstantIsCompletedAtTheNextFlush) {
    for (U32 u = 0; u < 5; u++) {
        zuvedActiveTextureARB(GL_TEXTURE0_ARB + u);
        zuvedEnable(GL_TEXTURE_2D);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_REPLACE);
        // Replacing with the constant makes each unit claim a register: units 0 to 3 take all
        // four, and unit 4 finds none left.
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_CONSTANT_ARB);
    }
    EXPECT_TRUE(lastPayload(flushBytes(), GX_REG_GENMODE).empty()) << "the first flush stops at the fifth unit";
    // The mask covers units 0 to 4. The fifth is marked clean although its build stopped, and that
    // lets the next flush get past it.
    EXPECT_EQ(g_dirty.tevUnits & 0x1F, 0);
    EXPECT_FALSE(lastPayload(flushBytes(), GX_REG_GENMODE).empty());
    EXPECT_FALSE(g_dirty.flags & ZUVED_DIRTY_TEXTURING);
}

TEST_F(ZuvedTest, ConstantUseOfAUnitMovesTheLaterUnitsConstants) {
    for (U32 u : {0u, 1u}) {
        zuvedActiveTextureARB(GL_TEXTURE0_ARB + u);
        zuvedEnable(GL_TEXTURE_2D);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_REPLACE);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_CONSTANT_ARB);
    }
    flushBytes();
    // Both units must be clean first, so that the bits checked at the end can only come from the
    // change below.
    EXPECT_EQ(g_dirty.tevUnits & 0x3, 0);
    zuvedActiveTextureARB(GL_TEXTURE0_ARB);
    // Unit 0 gives up its constant register, so unit 1's constant moves down by one. Unit 1's
    // stage names the register it reads and has to be built again, though nothing was set on unit
    // 1 itself.
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
    EXPECT_EQ(g_dirty.tevUnits & 0x3, 0x3);
}

TEST_F(ZuvedTest, LightsAsTheFlushSendsThem) {
    zuvedEnable(GL_LIGHTING);
    // The fourth component 0 makes this a directional light. The vector has length 5, so its unit
    // direction is (0, 0.6, 0.8).
    const F32 dir[4] = {0, 3, 4, 0};
    zuvedLightfv(GL_LIGHT0, GL_POSITION, dir);
    zuvedEnable(GL_LIGHT0);
    std::vector<U8> bytes = flushBytes();
    std::vector<U8> pos = lastPayload(bytes, GX_REG_LIGHT_POS);
    // One leading byte and three floats, 1 + 3 * 4 = 13, with x, y and z at offsets 1, 5 and 9.
    ASSERT_EQ(pos.size(), 13u);
    // A direction is sent as a very distant position, the unit direction times 1e16: 3 / 5 gives
    // 0.6e16 for y and 4 / 5 gives 0.8e16 for z.
    EXPECT_FLOAT_EQ(f32At(pos, 5), 0.6e16f);
    EXPECT_FLOAT_EQ(f32At(pos, 9), 0.8e16f);
    EXPECT_EQ(lastPayload(bytes, GX_REG_LIGHT_ATTNK).size(), 13u);
    EXPECT_FLOAT_EQ(f32At(lastPayload(bytes, GX_REG_LIGHT_ATTNK), 1), 1.0f);
    // A spot of 90 degrees: a flat cone in the light's eye spot direction.
    const F32 spot[3] = {0, 0, -1};
    zuvedLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, spot);
    zuvedLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 90.0f);
    bytes = flushBytes();
    const std::vector<U8> d = lastPayload(bytes, GX_REG_LIGHT_DIR);
    ASSERT_EQ(d.size(), 13u);
    EXPECT_FLOAT_EQ(f32At(d, 9), 1.0f) << "stored reversed by the writer";
    // Two lights with ambient 0.1 and the default model and material: 0.08 of full scale.
    const F32 amb[4] = {0.1f, 0.1f, 0.1f, 1};
    zuvedLightfv(GL_LIGHT0, GL_AMBIENT, amb);
    zuvedLightfv(GL_LIGHT1, GL_AMBIENT, amb);
    zuvedEnable(GL_LIGHT1);
    const F32 model[4] = {0.2f, 0.2f, 0.2f, 1};
    zuvedLightModelfv(GL_LIGHT_MODEL_AMBIENT, model);
    bytes = flushBytes();
    // The lights add 2 * 0.1 * 0.2 = 0.04 and the model 0.2 * 0.2 = 0.04, where the second 0.2 is
    // the material's default ambient. The sum 0.08 * 255 is 20.4, sent as 20.
    EXPECT_EQ(lastPayload(bytes, GX_REG_CHAN_AMB), (std::vector<U8>{GX_COLOR0A0, 20, 20, 20, 255}));
}

TEST_F(ZuvedTest, CurrentColourFeedsTheMaterialRegisterWhenUnlit) {
    zuvedColor4ub(10, 20, 30, 40);
    zuvedDrawArrays(GL_TRIANGLES, 0, 0); // nothing drawn
    // Set by hand, together with the lighting flag, so that the flush takes the material from the
    // current colour without a draw that has vertices.
    g_state.colorFromCurrent = 1;
    g_dirty.flags |= ZUVED_DIRTY_LIGHTING;
    // One flush can send material registers for several channels, told apart by their first byte.
    // This keeps the last one for GX_COLOR0A0 and returns an empty vector if there was none.
    auto channel0 = [](const std::vector<U8>& bytes) {
        std::vector<U8> found;
        for (const auto& p : payloads(bytes, GX_REG_CHAN_MAT))
            if (p[0] == GX_COLOR0A0)
                found = p;
        return found;
    };
    EXPECT_EQ(channel0(flushBytes()), (std::vector<U8>{GX_COLOR0A0, 10, 20, 30, 40}));
    // No flag is set by hand this time: the new colour alone must cause the register to be sent
    // again.
    zuvedColor4ub(50, 60, 70, 80);
    EXPECT_EQ(channel0(flushBytes()), (std::vector<U8>{GX_COLOR0A0, 50, 60, 70, 80}));
}

TEST_F(ZuvedTest, FogRangeFromTheMode) {
    zuvedEnable(GL_FOG);
    zuvedFogi(GL_FOG_MODE, GL_EXP);
    zuvedFogf(GL_FOG_DENSITY, 0.5f);
    std::vector<U8> fog = lastPayload(flushBytes(), GX_REG_FOG);
    // One type byte, then start, end, near and far as floats at offsets 1, 5, 9 and 13, then four
    // bytes of colour: 1 + 16 + 4 = 21.
    ASSERT_EQ(fog.size(), 21u);
    EXPECT_EQ(fog[0], GX_FOG_PERSP_EXP);
    EXPECT_FLOAT_EQ(f32At(fog, 1), 0.0f);
    // The exponential mode is given a density and no end, so the flush derives a range from it:
    // 0.5 gives 0 to 16.
    EXPECT_FLOAT_EQ(f32At(fog, 5), 16.0f);
    zuvedMatrixMode(GL_PROJECTION);
    // An orthographic projection changes the fog type as well as the planes: its near 2 and far 9
    // must arrive at offsets 9 and 13.
    zuvedOrtho(0, 1, 0, 1, 2, 9);
    zuvedFogi(GL_FOG_MODE, GL_LINEAR);
    zuvedFogf(GL_FOG_START, 3);
    zuvedFogf(GL_FOG_END, 7);
    fog = lastPayload(flushBytes(), GX_REG_FOG);
    EXPECT_EQ(fog[0], GX_FOG_ORTHO_LIN);
    EXPECT_FLOAT_EQ(f32At(fog, 5), 7.0f);
    EXPECT_FLOAT_EQ(f32At(fog, 9), 2.0f);
    EXPECT_FLOAT_EQ(f32At(fog, 13), 9.0f);
}
