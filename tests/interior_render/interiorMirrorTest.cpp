// The mirror of the generated building: the reflection matrix, the camera's side of the plane,
// records that do not fit their detail level, a flipped first plane, and the mirror drawn over
// its reflection as a golden picture (the stencil stays the emulation's stub).
#include "renderFixture.h"

#include "GoldenImage.h"
#include "glTestSupport.h"

#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "interior/interiorSubObject.h"
#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"
#include "scene/sceneState.h"

#include <cmath>

using namespace rendertest;

namespace {

// Stands in for a placed instance: its scene object, its interior and its light-map handle.
struct FakeInstance {
    SceneObject object;
    InteriorResource* resource = nullptr;
    U32 lightMapHandle = 0;
};

// The pointer handed around as an InteriorInstance really addresses a FakeInstance, so it may be
// used solely through the smInstanceAccess hooks, which cast it back here. Reading an
// InteriorInstance member through it would touch memory laid out for another type.
FakeInstance* fake(InteriorInstance* instance) {
    return reinterpret_cast<FakeInstance*>(instance);
}

// Holds one mirror cloned from the building's sub-object and bound to the fake instance. The
// mirror reaches its object, detail level and light maps through static hooks, so SetUp replaces
// them before cloning and TearDown restores them for whatever test runs next.
class MirrorTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        writeBuildingTextures();
        mSavedAccess = InteriorSubObject::smInstanceAccess;
        InteriorSubObject::smInstanceAccess.object = [](InteriorInstance* i) { return &fake(i)->object; };
        // A level past the end gives null instead of an index error; the case with level 7 further
        // down depends on this.
        InteriorSubObject::smInstanceAccess.detailLevel = [](InteriorInstance* i, U32 level) {
            InteriorResource* r = fake(i)->resource;
            return r && level < r->getNumDetailLevels() ? r->getDetailLevel(level) : nullptr;
        };
        InteriorSubObject::smInstanceAccess.materials = [](InteriorInstance*, U32) -> MaterialList* { return nullptr; };
        InteriorSubObject::smInstanceAccess.lightMapHandle = [](InteriorInstance* i) {
            return fake(i)->lightMapHandle;
        };
        mBuilding = loadBuilding();
        ASSERT_TRUE(bool(mBuilding));
        mInstance.resource = &*mBuilding;
        Interior& level = *mBuilding->getDetailLevel(0);
        // Index 0 below needs this check, and the static_cast counts on that single sub-object
        // being the mirror.
        ASSERT_EQ(level.mSubObjects.size(), 1u);
        // Working on a clone lets a test overwrite the mirror's own record fields while the
        // building's sub-object keeps its values.
        mMirror.reset(static_cast<MirrorSubObject*>(level.mSubObjects[0]->clone(instance())));
    }
    void TearDown() override {
        // The clone goes first, while the building and the hooks it works through are still there.
        // The building follows before the base class destroys the resource manager.
        mMirror.reset();
        mBuilding = Resource<InteriorResource>();
        InteriorSubObject::smInstanceAccess = mSavedAccess;
        RenderTest::TearDown();
    }
    InteriorInstance* instance() { return reinterpret_cast<InteriorInstance*>(&mInstance); }

    // Expands the upper-left 3x3 part along its first row and ignores the translation. A rotation
    // gives 1, a reflection -1.
    static F32 det3(const MatrixF& m) {
        return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) - m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
               m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
    }

    InteriorSubObject::InstanceAccess mSavedAccess;
    Resource<InteriorResource> mBuilding;
    FakeInstance mInstance;
    std::unique_ptr<MirrorSubObject> mMirror;
};

TEST_F(MirrorTest, TheReflectionSquaresToIdentityWithDeterminantMinusOne) {
    // The mirror is the first room's wall at y = 8, facing back into the room.
    PlaneF plane;
    ASSERT_TRUE(mMirror->getMirrorPlane(&plane));
    // With a normal of y = -1 and d = 8 the signed distance is 8 - y: 0 on the wall, 1 at y = 7
    // and -1 at y = 9.
    EXPECT_EQ(plane.y, -1.0f);
    EXPECT_EQ(plane.d, 8.0f);
    // Being cloned with an instance is not enough: the reflection counts as initialized once
    // noteTransformChange has run.
    EXPECT_FALSE(mMirror->isInitialized());

    struct Case {
        F32 angle;
        Point3F position;
    };
    const Case cases[] = {{0, Point3F(0, 0, 0)}, {0.7f, Point3F(10, -3, 2)}, {-2.0f, Point3F(-5, 40, 1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        MatrixF placement(Point3F(0, 0, c.angle));
        placement.setPosition(c.position);
        mInstance.object.setTransform(placement);
        // The object has just moved, so the mirror must be told before its matrix is read;
        // otherwise the checks would compare against the previous placement.
        mMirror->noteTransformChange();
        ASSERT_TRUE(mMirror->isInitialized());
        const MatrixF& r = mMirror->mReflectionMatrix;
        // mul changes the matrix it is called on, so the square is built in a copy and r stays
        // usable for the determinant.
        MatrixF square = r;
        square.mul(r);
        for (U32 i = 0; i < 4; ++i)
            for (U32 j = 0; j < 4; ++j)
                EXPECT_NEAR(square(i, j), i == j ? 1.0f : 0.0f, 1e-4f) << i << "," << j;
        // The identity matrix also squares to itself, so the check above would accept it; the
        // determinant of -1 rules it out.
        EXPECT_NEAR(det3(r), -1.0f, 1e-5f);
        // A point on the wall stays; one a unit in front lands a unit behind.
        Point3F onWall(3, 8, 2), inFront(3, 7, 2);
        // transformPosition works on world positions, so the points, given in the building's
        // space, go through the placement first.
        placement.mulP(onWall);
        placement.mulP(inFront);
        // transformPosition overwrites its argument; the copies keep the originals for comparison.
        Point3F a = onWall, b = inFront;
        mMirror->transformPosition(0, a);
        mMirror->transformPosition(0, b);
        EXPECT_NEAR((a - onWall).len(), 0, 1e-4f);
        Point3F behind(3, 9, 2);
        placement.mulP(behind);
        EXPECT_NEAR((b - behind).len(), 0, 1e-4f);
        // The world plane follows the placement.
        PlaneF world;
        mMirror->getWSPortalPlane(0, &world);
        // The placement only turns and shifts, so the point at y = 7 is still exactly one unit in
        // front of the moved wall.
        EXPECT_NEAR(world.distToPlane(inFront), 1.0f, 1e-4f);
    }
}

// The sub-object's transform is the instance's object-to-world one, whatever its render transform says.
TEST_F(MirrorTest, TheSubObjectTransformIsTheInstancesObjectToWorld) {
    // Without an instance there is no object to ask for a transform, and the identity is the
    // expected answer.
    std::unique_ptr<MirrorSubObject> lone(static_cast<MirrorSubObject*>(mMirror->clone(nullptr)));
    const MatrixF identity(true);
    for (S32 i = 0; i < 16; ++i)
        EXPECT_EQ(lone->getSOTransform()(i / 4, i % 4), identity(i / 4, i % 4)) << i;

    MatrixF placement(Point3F(0, 0, 0.7f));
    placement.setPosition(Point3F(10, -3, 2));
    mInstance.object.setTransform(placement);
    // The render transform differs from the placement in both turn and position, so taking the
    // wrong one shows up in the comparison.
    MatrixF drawn(Point3F(0, 0, -1.2f));
    drawn.setPosition(Point3F(-40, 5, 9));
    mInstance.object.setRenderTransform(drawn);
    for (S32 i = 0; i < 16; ++i)
        EXPECT_EQ(mMirror->getSOTransform()(i / 4, i % 4), placement(i / 4, i % 4)) << i;
    mMirror->noteTransformChange();
    Point3F onWall(3, 8, 2);
    placement.mulP(onWall);
    Point3F reflected = onWall;
    mMirror->transformPosition(0, reflected);
    EXPECT_NEAR((reflected - onWall).len(), 0, 1e-4f) << "the reflection is built on the placement";
}

TEST_F(MirrorTest, OnlyACameraAtLeastFiveThousandthsInFrontSeesTheMirror) {
    // The state's camera stays at (4, 4, 2) for the whole loop; the answer has to follow the
    // position passed to getRenderImage.
    SceneState state(nullptr, 2, -1, 1, -0.75, 0.75, 1, 100, RectI(0, 0, 160, 120), Point3F(4, 4, 2), MatrixF(true), 50,
                     100, ColorF(), 0, nullptr, TextureHandle(), 1);
    struct Case {
        F32 y;
        bool seen;
    };
    // The distances 8 - y are 0.004, 0.0051, 4, 0 and -1 against a limit of 0.005. Using 0.0051
    // keeps the second case clear of rounding near 8.
    const Case cases[] = {{8 - 0.004f, false}, {8 - 0.0051f, true}, {4, true}, {8, false}, {9, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        // The caller owns the returned image, hence the unique_ptr.
        std::unique_ptr<SceneRenderImage> image(mMirror->getRenderImage(&state, Point3F(4, c.y, 2)));
        EXPECT_EQ(image != nullptr, c.seen);
        if (image) {
            EXPECT_EQ(image->object, mMirror.get());
            EXPECT_FALSE(image->isTranslucent);
        }
    }
}

TEST_F(MirrorTest, ARecordThatDoesNotFitItsDetailLevelDrawsNothing) {
    SceneState state(nullptr, 2, -1, 1, -0.75, 0.75, 1, 100, RectI(0, 0, 160, 120), Point3F(4, 4, 2), MatrixF(true), 50,
                     100, ColorF(), 0, nullptr, TextureHandle(), 1);
    struct Case {
        U32 level, start, count;
    };
    // The first case wraps: 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, so a check on the plain sum
    // would let it through. The others are an empty range, a start beyond the surfaces and a
    // detail level that does not exist.
    const Case cases[] = {{0, 0xFFFFFFF0u, 0x20}, {0, 3, 0}, {0, 1000, 1}, {7, 3, 1}};
    for (const Case& c : cases) {
        mMirror->mDetailLevel = c.level;
        mMirror->mSurfaceStart = c.start;
        mMirror->mSurfaceCount = c.count;
        mMirror->setupTransforms();
        // From this camera an intact mirror is visible, as the y = 4 case of the previous test
        // shows, so null here is due to the record.
        EXPECT_EQ(mMirror->getRenderImage(&state, Point3F(4, 4, 2)), nullptr);
        PlaneF plane;
        EXPECT_FALSE(mMirror->getMirrorPlane(&plane));
        F64 frustum[4] = {-1, 1, -1, 1}, out[4];
        RectI viewport(0, 0, 160, 120), newViewport;
        EXPECT_FALSE(mMirror->computeNewFrustum(0, frustum, 1, 100, viewport, out, newViewport, false));
        // Neither call returns anything to compare; the test asks that both come back with such a
        // record.
        mMirror->openPortal(0, &state, &state);
        mMirror->closePortal(0, &state, &state);
    }
}

TEST_F(MirrorTest, AFlippedFirstPlaneReflectsAndCullsWithTheFlip) {
    Interior& level = *mBuilding->getDetailLevel(0);
    // A reference into the level the mirror itself reads, so the change below reaches the clone
    // without another set-up.
    Interior::Surface& wall = level.mSurfaces[mMirror->mSurfaceStart];
    const PlaneF unflipped = level.getPlane(wall.planeIndex);
    // Bit 15 of planeIndex marks a flipped plane and the low 15 bits are the index, so the same
    // plane is now read with its normal reversed.
    wall.planeIndex |= 0x8000;
    PlaneF plane;
    ASSERT_TRUE(mMirror->getMirrorPlane(&plane));
    EXPECT_EQ(plane.y, -unflipped.y);
    SceneState state(nullptr, 2, -1, 1, -0.75, 0.75, 1, 100, RectI(0, 0, 160, 120), Point3F(4, 4, 2), MatrixF(true), 50,
                     100, ColorF(), 0, nullptr, TextureHandle(), 1);
    // The room side is now behind the mirror: only a camera beyond the wall sees it.
    EXPECT_EQ(mMirror->getRenderImage(&state, Point3F(4, 4, 2)), nullptr);
    // Flipped, the distance is y - 8: 1 for this camera and -4 for the one in the room.
    std::unique_ptr<SceneRenderImage> image(mMirror->getRenderImage(&state, Point3F(4, 9, 2)));
    EXPECT_NE(image, nullptr);
    wall.planeIndex &= 0x7FFF;
}

TEST_F(MirrorTest, TheMirrorOverItsReflectionGolden) {
    Interior& level = *mBuilding->getDetailLevel(0);
    ASSERT_TRUE(level.prepForRendering("interiors"));
    // Comes after prepForRendering, which registers the level's light maps; the handle is asked
    // for under that registration.
    mInstance.lightMapHandle = instanceOf(level);
    const Point3F eye(1.5f, 1.0f, 2.2f), target(6, 8, 1.5f);
    // Draws the real room first and leaves the camera's modelview loaded, which the portal calls
    // and dglGetModelview then work from.
    drawZones(level, eye, target);

    SceneState state(nullptr, 2, -1, 1, -0.75, 0.75, 1, 100, RectI(0, 0, Width, Height), eye, MatrixF(true), 50, 100,
                     ColorF(), 0, nullptr, TextureHandle(), 1);
    std::unique_ptr<SceneRenderImage> image(mMirror->getRenderImage(&state, eye));
    ASSERT_NE(image, nullptr);
    // What the scene does around a transform portal: open, the reflected view, close.
    mMirror->openPortal(0, &state, nullptr);
    MatrixF modelview, reflected;
    dglGetModelview(&modelview);
    mMirror->transformModelview(0, modelview, &reflected);
    // The reflected view lives on its own stack entry, so after the pop closePortal draws the
    // mirror surface with the ordinary camera again.
    zuvedPushMatrix();
    dglLoadMatrix(&reflected);
    // Mirrored geometry turns its windings; the interior draws without culling anyway.
    Point3F mirroredEye = eye;
    // The eye at y = 1 has its image across the wall at y = 15. The level needs that position, as
    // the view it is drawn with is the reflected one.
    mMirror->transformPosition(0, mirroredEye);
    level.setOSCamPosition(mirroredEye);
    level.renderPrepList();
    for (U32 zone = 0; zone < level.getNumZones(); ++zone)
        level.render(zone, false, level.getMaterialList(), mInstance.lightMapHandle, nullptr, nullptr);
    level.renderPostList();
    zuvedPopMatrix();
    mMirror->closePortal(0, &state, nullptr);
    EXPECT_TRUE(matchesGolden("interiorMirror", gltest::shown(Width, Height), Width, Height, 2));
    GLint depth = 0;
    zuvedGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    // OpenGL's modelview stack has depth 1 at rest, so this shows the pushes and pops were
    // balanced.
    EXPECT_EQ(depth, 1);
}

} // namespace
