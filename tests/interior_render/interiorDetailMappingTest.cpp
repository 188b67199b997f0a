// Detail maps: the contrast of smaller mip levels flattened towards grey, one texture per mapped
// material, the grey default, building deferred while detail maps are not allowed, and the two
// texture units set up and taken down.
#include "renderFixture.h"

#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "gfx/materialList.h"
#include "gfx/zuvEd.h"
#include "interior/interiorDetailMapping.h"
#include "light/lightManager.h"

#include <cmath>

using namespace rendertest;

namespace {

class DetailMappingTest : public RenderTest {
protected:
    // Materials stone (mapped to an existing detail file), brick (mapped to a missing one) and
    // plain (not mapped).
    void SetUp() override {
        RenderTest::SetUp();
        writeFile("interiors/detailA.png",
                  pngBytes(8, 8, false, [](U32 x, U32 y, U8* p) { p[0] = p[1] = p[2] = (x + y) % 2 ? 227 : 27; }));
        mapMaterial({"stone", "detail: interiors/detailA"});
        mapMaterial({"brick", "detail: interiors/missing"});
        const char* names[] = {"stone", "brick", "plain"};
        mMaterials = std::make_unique<MaterialList>(3, names);
    }
    void TearDown() override {
        mMaterials.reset();
        RenderTest::TearDown();
    }

    static std::array<F32, 16> textureMatrix(U32 unit) {
        zuvedActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
        std::array<F32, 16> m{};
        zuvedGetFloatv(GL_TEXTURE_MATRIX, m.data());
        zuvedActiveTextureARB(GL_TEXTURE0_ARB);
        return m;
    }
    static bool texturing(U32 unit) {
        zuvedActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
        const bool on = zuvedIsEnabled(GL_TEXTURE_2D);
        zuvedActiveTextureARB(GL_TEXTURE0_ARB);
        return on;
    }

    std::unique_ptr<MaterialList> mMaterials;
};

TEST_F(DetailMappingTest, MipLevelsFadeTowardsGreyByTwoOverTheLevelCount) {
    struct Case {
        U32 size;             // square bitmap side: log2(size) + 1 levels
        std::vector<U8> dark; // expected first byte of a 27 pixel per level
        std::vector<U8> light;
    };
    const Case cases[] = {
        {1, {27}, {227}},
        {2, {27, 127}, {227, 127}},
        {128, {27, 52, 77, 102, 127, 127, 127, 127}, {227, 202, 177, 152, 127, 127, 127, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        GBitmap bitmap(c.size, c.size, true, GBitmap::RGBA);
        ASSERT_EQ(bitmap.levelCount, c.dark.size());
        for (U32 level = 0; level < bitmap.levelCount; ++level)
            for (U32 y = 0; y < bitmap.getHeight(level); ++y)
                for (U32 x = 0; x < bitmap.getWidth(level); ++x) {
                    U8* p = bitmap.getAddress(S32(x), S32(y), level);
                    p[0] = 27, p[1] = 227, p[2] = 127, p[3] = 200;
                }
        lkDetailMapping::lkFadeMipLevels(&bitmap);
        for (U32 level = 0; level < bitmap.levelCount; ++level) {
            const U8* p = bitmap.getAddress(0, 0, level);
            EXPECT_EQ(p[0], c.dark[level]) << "level " << level;
            EXPECT_EQ(p[1], c.light[level]) << "level " << level;
            EXPECT_EQ(p[2], 127) << "grey stays grey";
            EXPECT_EQ(p[3], 200) << "alpha is not touched";
        }
    }
}

TEST_F(DetailMappingTest, MappedMaterialsGetTexturesOthersTheGreyDefault) {
    lkDetailMapping detail;
    detail.lkInitDetailMapping(mMaterials.get());
    ASSERT_EQ(detail.getDetailTextureCount(), 3u);
    ASSERT_NE(detail.getDetailTexture(0), nullptr);
    EXPECT_EQ(detail.getDetailTexture(1), nullptr) << "an unreadable detail file leaves the default";
    EXPECT_EQ(detail.getDetailTexture(2), nullptr);
    EXPECT_TRUE(detail.lkIsEnabled());
    // The detail texture's second level (4 x 4 of 4 levels) is already at half contrast.
    GBitmap* faded = detail.getDetailTexture(0)->getBitmap();
    ASSERT_NE(faded, nullptr);
    ASSERT_EQ(faded->levelCount, 4u);
    EXPECT_EQ(faded->getAddress(0, 0, 0)[0], 27);
    // The default is 2 x 2 RGB, every byte 127.
    ASSERT_NE(detail.getDefaultTexture(), nullptr);
    const GBitmap* grey = detail.getDefaultTexture()->getBitmap();
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->width, 2u);
    EXPECT_EQ(grey->bytesPerPixel, 3u);
    for (U32 i = 0; i < 12; ++i)
        EXPECT_EQ(grey->getBits()[i], 127);

    // Cleared: no textures and no pending list, but the enabled flag stays.
    detail.lkClearDetailMapping();
    EXPECT_EQ(detail.getDetailTextureCount(), 0u);
    EXPECT_EQ(detail.getDefaultTexture(), nullptr);
    EXPECT_EQ(detail.getPendingMaterialList(), nullptr);
    EXPECT_TRUE(detail.lkIsEnabled());
}

TEST_F(DetailMappingTest, WithoutTheGlobalMapNoMaterialHasDetail) {
    Sim::findObject("MaterialPropertyMap")->deleteObject();
    lkDetailMapping detail;
    detail.lkInitDetailMapping(mMaterials.get());
    EXPECT_EQ(detail.getDetailTextureCount(), 3u);
    for (U32 i = 0; i < 3; ++i)
        EXPECT_EQ(detail.getDetailTexture(i), nullptr);
    EXPECT_FALSE(detail.lkIsEnabled());
}

TEST_F(DetailMappingTest, BuildingWaitsUntilDetailMapsAreAllowedAgain) {
    lkDetailMapping detail;
    detail.lkInitDetailMapping(mMaterials.get());
    ASSERT_TRUE(detail.lkIsEnabled());
    // Prepared again while not allowed: only the list is remembered.
    LightManager::lkDetailMaps = false;
    detail.lkInitDetailMapping(mMaterials.get());
    EXPECT_EQ(detail.getDetailTextureCount(), 0u);
    EXPECT_EQ(detail.getPendingMaterialList(), mMaterials.get());
    EXPECT_TRUE(detail.lkIsEnabled());
    detail.lkBindDetailMap(0);
    EXPECT_EQ(detail.getDetailTextureCount(), 0u) << "nothing happens while not allowed";
    // Allowed again: the first bind builds them and forgets the list.
    LightManager::lkDetailMaps = true;
    detail.lkBindDetailMap(0);
    EXPECT_EQ(detail.getDetailTextureCount(), 3u);
    EXPECT_NE(detail.getDetailTexture(0), nullptr);
    EXPECT_EQ(detail.getPendingMaterialList(), nullptr);
    // Too few texture units count as not allowed.
    gGLState.maxARBMultitexture = 3;
    EXPECT_FALSE(LightManager::lkAllowDetailMaps());
}

TEST_F(DetailMappingTest, UnitsTwoAndThreeRepeatFourAndEightTimesUntilDisabled) {
    lkDetailMapping detail;
    detail.lkInitDetailMapping(mMaterials.get());
    const F32 coords[4] = {0, 0, 1, 1};
    for (bool transpose : {false, true}) {
        SCOPED_TRACE(transpose ? "transposing multiply reported" : "plain multiply");
        gGLState.suppTransposeMatrix = transpose;
        detail.lkEnableDetailMapping(coords, 8);
        for (U32 unit : {2u, 3u}) {
            const std::array<F32, 16> m = textureMatrix(unit);
            const F32 s = unit == 2 ? 4.0f : 8.0f;
            EXPECT_EQ(m[0], s);
            EXPECT_EQ(m[5], s);
            EXPECT_EQ(m[10], s);
            EXPECT_EQ(m[15], 1.0f);
            EXPECT_TRUE(texturing(unit));
        }
        detail.lkDisableDetailMapping();
        for (U32 unit : {2u, 3u}) {
            EXPECT_EQ(textureMatrix(unit)[0], 1.0f);
            EXPECT_FALSE(texturing(unit));
        }
    }
    // Not allowed: enabling changes nothing.
    LightManager::lkDetailMaps = false;
    detail.lkEnableDetailMapping(coords, 8);
    EXPECT_EQ(textureMatrix(2)[0], 1.0f);
    EXPECT_FALSE(texturing(2));
    detail.lkDisableDetailMapping();
    EXPECT_EQ(textureMatrix(2)[0], 1.0f);
}

} // namespace
