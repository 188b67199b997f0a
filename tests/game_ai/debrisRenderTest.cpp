// Debris drawn through the software graphics processor against a golden image: a whole shape,
// the same shape fading in its last second, a part of a broken shape (parts draw nothing in this
// system) and a billboard, on the seed-1 generator and fixed frame times.
#include "debrisTestSupport.h"

#include "../scene/effectView.h"
#include "GoldenImage.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "glTestSupport.h"
#include "math/mRandom.h"
#include "math/mRect.h"
#include "scene/sceneState.h"
#include "textureStartUp.h"
#include "ts/tsPartInstance.h"
#include "ts/tsShapeInstance.h"

#include <cmath>
#include <memory>

using namespace debristest;

namespace {

// Draws debris pieces into the software frame buffer and compares the result with a stored image,
// or with the buffer as it was before. The fixture seeds gRandGen, starts the textures and holds
// one SceneState that the draws share. Each test declares its datablocks, preloads those with a
// shape, launches pieces and then draws them. Since launching takes random numbers from the seeded
// generator, reordering or adding launches can change the golden image.
class DebrisRenderTest : public DebrisFixture {
protected:
    // The texture system has to run before the handle is made from the bitmap, and the seed is set
    // before a test can launch anything.
    void SetUp() override {
        DebrisFixture::SetUp();
        gltest::startTextures(false);
        gRandGen.setSeed(1);
        bitmap.reset(effectview::blob(32, 255, 160, 40));
        texture = TextureHandle("debrisBlob", bitmap.get(), false);
        state = effectview::start(camera);
    }
    // Undoes SetUp in reverse: the scene state and the texture handle are let go while the texture
    // system still runs, and stopTextures comes last.
    void TearDown() override {
        state.reset();
        texture = TextureHandle();
        DebrisFixture::TearDown();
        gltest::stopTextures();
    }
    // Draws as the scene would: the detail first, then the object; whether it would be imaged.
    bool draw(Debris* piece) {
        // The answer is only recorded, not obeyed: renderObject runs even when no detail was
        // selected, which is how the billboard gets drawn although this returns false.
        const bool imaged = piece->selectDetail(camera.getPosition());
        piece->renderObject(state.get(), nullptr);
        return imaged;
    }
    std::unique_ptr<GBitmap> bitmap;
    TextureHandle texture;
    MatrixF camera;
    std::unique_ptr<SceneState> state;
    U32 key = 100;
};

TEST_F(DebrisRenderTest, GoldenShapePartAndBillboardDebrisFading) {
    DebrisData* shaped = make<DebrisData>("DebrisData", "Lump",
                                          "shapeFile = \"debris3.dts\"; lifetime = 3;"
                                          "minSpinSpeed = 40; maxSpinSpeed = 90;");
    char error[256] = "";
    ASSERT_TRUE(shaped->preload(false, error)) << error;
    DebrisData* flat = make<DebrisData>("DebrisData", "Flat", "render2D = true; lifetime = 3;");
    DebrisData* chip = make<DebrisData>("DebrisData", "Chip", "lifetime = 3;");
    // Set by hand, since the declaration names no texture.
    flat->texture = texture;

    Debris* whole = Debris::launch(shaped, nullptr, Point3F(-2.5f, 0, 0.5f), Point3F(0, 0, 0));
    Debris* fading = Debris::launch(shaped, nullptr, Point3F(2.5f, 0, 0.5f), Point3F(0, 0, 0));
    Debris* billboard = Debris::launch(flat, nullptr, Point3F(0, -8.5f, -0.2f), Point3F(0, 0, 0));
    ASSERT_TRUE(whole && fading && billboard);
    Resource<TSShape> shape = ResourceManager->load("debris3.dts");
    auto* source = new TSShapeInstance(shape, true);
    std::vector<TSPartInstance*> parts;
    TSPartInstance::breakShape(source, 0, parts, nullptr, nullptr, 0);
    ASSERT_EQ(parts.size(), 3u);
    // One reference, for the one part that gets launched; the other two parts are deleted below.
    source->incDebrisRefCount();
    Debris* part = Debris::launch(chip, nullptr, Point3F(0, 0, -1.5f), Point3F(0, 0, 0), parts[0]);
    ASSERT_NE(part, nullptr);
    for (size_t i = 1; i < parts.size(); ++i)
        delete parts[i];

    // 20 frames of 0.016 s take 0.32 s, so the whole piece has about 2.68 s of its 3 s left and is
    // not yet fading.
    for (int frame = 0; frame < 20; ++frame)
        for (Debris* d : {whole, fading, part, billboard})
            d->advanceTime(0.016f);
    // Set after the frames, so that exactly 0.4 s remain; within the last second the alpha equals
    // the seconds left.
    fading->setLifetime(0.4f);
    part->setLifetime(0.4f);
    EXPECT_FLOAT_EQ(whole->fadeAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(fading->fadeAlpha(), 0.4f);

    EXPECT_TRUE(draw(whole));
    EXPECT_TRUE(draw(fading));
    EXPECT_TRUE(draw(part));
    // A billboard without shape or part gets no render image of its own; drawing it leaves the
    // state as it found it.
    const GLboolean blend = zuvedIsEnabled(GL_BLEND), texturing = zuvedIsEnabled(GL_TEXTURE_2D);
    const GLboolean lighting = zuvedIsEnabled(GL_LIGHTING);
    // Culling is switched on first so that the check after the draw can tell a restored state from
    // one that was merely off all along.
    zuvedEnable(GL_CULL_FACE);
    EXPECT_FALSE(draw(billboard));
    EXPECT_EQ(zuvedIsEnabled(GL_BLEND), blend);
    EXPECT_EQ(zuvedIsEnabled(GL_TEXTURE_2D), texturing);
    EXPECT_EQ(zuvedIsEnabled(GL_LIGHTING), lighting);
    EXPECT_TRUE(zuvedIsEnabled(GL_CULL_FACE));
    zuvedDisable(GL_CULL_FACE);
    EXPECT_TRUE(matchesGolden("game/debrisFading", gltest::shown(640, 480), 640, 480, 3));
}

TEST_F(DebrisRenderTest, AShapeWithNoVisibleDetailDrawsNothing) {
    DebrisData* shaped = make<DebrisData>("DebrisData", "Hidden", "shapeFile = \"debris3.dts\"; lifetime = 3;");
    char error[256] = "";
    ASSERT_TRUE(shaped->preload(false, error)) << error;
    Debris* piece = Debris::launch(shaped, nullptr, Point3F(0, 0, 0), Point3F(0, 0, 0));
    ASSERT_NE(piece, nullptr);
    ASSERT_NE(piece->getShapeInstance(), nullptr);
    // Detail -1 selects nothing. The piece is then rendered directly and not through draw(), whose
    // selectDetail call could pick a detail again.
    piece->getShapeInstance()->setCurrentDetail(-1);
    const std::vector<U8> before = gltest::efb(640, 480);
    piece->renderObject(state.get(), nullptr);
    EXPECT_EQ(gltest::efb(640, 480), before);
}

} // namespace
