// The mirror: a transform portal over a set of coplanar surfaces of one detail level. The scene
// draws the reflected view between opening (the mirror's pixels marked and sent to the far plane)
// and closing (the surfaces drawn over the reflection with the mirror's alpha).
#include "interior/interiorSubObject.h"

#include "gfx/dgl.h"
#include "gfx/gTexManager.h"
#include "gfx/materialList.h"
#include "gfx/zuvEd.h"
#include "interior/interior.h"
#include "interior/interiorLMManager.h"
#include "math/mMathFn.h"
#include "scene/lkUtil.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"

#include <vector>

// Callbacks through which a sub-object reaches its owning instance. The getters below test each
// entry before calling it, so an unset one gives null, 0 or a neutral transform.
InteriorSubObject::InstanceAccess InteriorSubObject::smInstanceAccess;

namespace {

// Stencil names the GL emulation accepts without acting on them.
constexpr GLenum kStencilTest = 0x0B90;
constexpr GLbitfield kStencilBufferBit = 0x0400;
constexpr GLenum kKeep = 0x1E00;
constexpr GLenum kReplace = GL_REPLACE;

// The state key of the traversal that last cleared the stencil buffer.
U32 sLastStencilClearKey = 0xFFFFFFFF;

// Leaves one extra matrix on the modelview stack, which the caller must pop. The scale is
// multiplied in last, so vertices are scaled in object space first and then moved by the
// transform.
void placeSubObject(const MatrixF& transform, const Point3F& scale) {
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    dglMultMatrix(&transform);
    zuvedScalef(scale.x, scale.y, scale.z);
}

// Needs the vertex array enabled and pointing at this interior's points, because the windings are
// indices into them.
void drawSurface(const Interior& interior, U32 surface) {
    const Interior::Surface& s = interior.mSurfaces[surface];
    zuvedDrawElements(GL_TRIANGLE_STRIP, GLsizei(s.windingCount), GL_UNSIGNED_INT,
                      interior.mWindings.address() + s.windingStart);
}

// Acts on whichever texture unit is active at the call. With planeS (0.25, 0, 0, 0.5) a vertex at
// x = 2 gets s = 0.25 * 2 + 0.5 = 1.
void setObjectPlanes(const Interior::TexGenPlanes& gen) {
    const GLfloat s[4] = {gen.planeS.x, gen.planeS.y, gen.planeS.z, gen.planeS.d};
    const GLfloat t[4] = {gen.planeT.x, gen.planeT.y, gen.planeT.z, gen.planeT.d};
    zuvedTexGenfv(GL_S, GL_OBJECT_PLANE, s);
    zuvedTexGenfv(GL_T, GL_OBJECT_PLANE, t);
}

} // namespace

// ---- the instance seen from its sub-objects ----

SceneObject* InteriorSubObject::getInstanceObject() const {
    return mInstance && smInstanceAccess.object ? smInstanceAccess.object(mInstance) : nullptr;
}

Interior* InteriorSubObject::getInstanceInterior(U32 level) const {
    return mInstance && smInstanceAccess.detailLevel ? smInstanceAccess.detailLevel(mInstance, level) : nullptr;
}

MaterialList* InteriorSubObject::getInstanceMaterials(U32 level) const {
    return mInstance && smInstanceAccess.materials ? smInstanceAccess.materials(mInstance, level) : nullptr;
}

U32 InteriorSubObject::getInstanceLightMapHandle() const {
    return mInstance && smInstanceAccess.lightMapHandle ? smInstanceAccess.lightMapHandle(mInstance) : 0;
}

MatrixF InteriorSubObject::getSOTransform() const {
    const SceneObject* object = getInstanceObject();
    return object ? object->getTransform() : MatrixF(true);
}

Point3F InteriorSubObject::getSOScale() const {
    const SceneObject* object = getInstanceObject();
    return object ? object->getScale() : Point3F(1, 1, 1);
}

// ---- the mirror ----

Interior* MirrorSubObject::getMirrorInterior() const {
    // The mirror methods that read surfaces go through this check first. The sum is taken in 64
    // bits because a start of 0xFFFFFFFF with a count of 2 would wrap to 1 in 32 bits and pass.
    Interior* interior = getInstanceInterior(mDetailLevel);
    // A record naming surfaces its detail level does not have draws nothing.
    if (!interior || mSurfaceCount == 0 || U64(mSurfaceStart) + mSurfaceCount > interior->mSurfaces.size())
        return nullptr;
    return interior;
}

// The first surface's plane serves for the whole coplanar set. On failure the output is left
// untouched, so callers must test the result.
bool MirrorSubObject::getMirrorPlane(PlaneF* plane) const {
    const Interior* interior = getMirrorInterior();
    if (!interior)
        return false;
    *plane = interior->getFlippedPlane(interior->mSurfaces[mSurfaceStart].planeIndex);
    return true;
}

// Zone 0 means the zone the instance itself stands in. Other numbers count from 1 within the
// instance's own range, so zone 3 with a range start of 5 is scene zone 7. With rangeTest, a range
// start of 0xFFFFFFFF also falls back to the instance's zone.
U32 MirrorSubObject::getSceneZone(bool rangeTest) const {
    const SceneObject* object = getInstanceObject();
    if (!object)
        return 0;
    const bool own = mZone == 0 || (rangeTest && object->getZoneRangeStart() == 0xFFFFFFFF);
    return own ? object->getCurrZone(0) : object->getZoneRangeStart() + mZone - 1;
}

void MirrorSubObject::setupTransforms() {
    // Set even when the plane lookup fails, so getRenderImage does not retry on every call; the
    // identity matrix then stays until the next transform change.
    mInitialized = true;
    PlaneF plane;
    if (!getMirrorPlane(&plane)) {
        mReflectionMatrix.identity();
        return;
    }
    const Point3F n(plane.x, plane.y, plane.z);
    // A point on the plane, given a unit normal: z = 3 is stored as (0, 0, 1, -3), which makes p0
    // (0, 0, 3).
    const Point3F p0 = n * -plane.d;
    MatrixF m = getSOTransform();
    const Point3F scale = getSOScale();
    MatrixF scaling(true);
    scaling(0, 0) = scale.x, scaling(1, 1) = scale.y, scaling(2, 2) = scale.z;
    m.mul(scaling);
    Point3F nw, pw;
    m.mulV(n, &nw);
    m.mulP(p0, &pw);
    // The matrix maps x to x - 2(x.n)n + 2(p.n)n. For the plane z = 3 with no instance transform,
    // the offset is 6, r(2, 2) is -1 and r(2, 3) is 6, so a point at z = 5 lands at -5 + 6 = 1.
    const F32 offset = 2.0f * mDot(nw, pw);
    MatrixF r(true);
    for (U32 i = 0; i < 3; ++i) {
        for (U32 j = 0; j < 3; ++j)
            r(i, j) = (i == j ? 1.0f : 0.0f) - 2.0f * nw[i] * nw[j];
        r(i, 3) = offset * nw[i];
    }
    mReflectionMatrix = r;
}

void MirrorSubObject::noteTransformChange() {
    // The reflection matrix has the instance's transform and scale baked in, so it goes stale as
    // soon as either changes.
    setupTransforms();
    Parent::noteTransformChange();
}

SceneRenderImage* MirrorSubObject::getRenderImage(SceneState* state, const Point3F& osPoint) {
    if (!mInitialized)
        setupTransforms();
    PlaneF plane;
    if (!state || !getMirrorPlane(&plane))
        return nullptr;
    // Only a camera in front of the plane sees the mirror; on the plane counts as behind.
    if (plane.distToPlane(osPoint) < 0.005f)
        return nullptr;

    SubObjectRenderImage* image = new SubObjectRenderImage;
    image->object = this;
    image->isTranslucent = false;
    image->sortType = SceneRenderImage::SortNormal;

    const Point3F n(plane.x, plane.y, plane.z);
    Point3F point = mCentroid + n * 0.01f;
    getSOTransform().mulP(point);
    point.convolve(getSOScale());
    state->insertTransformPortal(this, 0, getSceneZone(true), point, true);
    return image;
}

void MirrorSubObject::transformModelview(U32, const MatrixF& oldMV, MatrixF* newMV) {
    *newMV = oldMV;
    // Multiplied on the right, so world points are reflected before the old view applies. A
    // reflection also reverses the winding order of triangles on screen.
    newMV->mul(mReflectionMatrix);
}

void MirrorSubObject::transformPosition(U32, Point3F& point) {
    mReflectionMatrix.mulP(point);
}

bool MirrorSubObject::computeNewFrustum(U32, const F64* oldFrustum, F64 nearPlane, F64 farPlane,
                                        const RectI& oldViewport, F64* newFrustum, RectI& newViewport,
                                        bool flippedMatrix) {
    const Interior* interior = getMirrorInterior();
    if (!interior)
        return false;
    // Grows to the largest mirror seen.
    static std::vector<LKWinding> windings;
    // The buffer is shared by all mirrors and never shrinks, so entries past mSurfaceCount may
    // belong to another mirror. That is why the count is passed on below instead of the vector's
    // size.
    if (windings.size() < mSurfaceCount)
        windings.resize(mSurfaceCount);
    for (U32 i = 0; i < mSurfaceCount; ++i) {
        U32 fan[Interior::MaxSurfacePoints];
        U32 count = 0;
        interior->collisionFanFromSurface(interior->mSurfaces[mSurfaceStart + i], fan, &count);
        LKWinding& w = windings[i];
        w.numPoints = count;
        for (U32 k = 0; k < count; ++k)
            w.points[k] = interior->mPoints[fan[k]].point;
    }
    MatrixF modelview;
    dglGetModelview(&modelview);
    // The windings are in object space, so the modelview current at the call, which must map world
    // to eye space, is extended by the instance's transform and scale.
    modelview.mul(getSOTransform());
    const Point3F scale = getSOScale();
    MatrixF scaling(true);
    scaling(0, 0) = scale.x, scaling(1, 1) = scale.y, scaling(2, 2) = scale.z;
    modelview.mul(scaling);
    return lkUtil::lkComputeNewFrustum(oldFrustum, nearPlane, farPlane, oldViewport, windings.data(), mSurfaceCount,
                                       modelview, newFrustum, newViewport, flippedMatrix);
}

void MirrorSubObject::openPortal(U32, SceneState*, SceneState* parentState) {
    const Interior* interior = getMirrorInterior();
    if (!interior)
        return;
    if (parentState)
        parentState->setupZoneProjection(getSceneZone(false));
    placeSubObject(getSOTransform(), getSOScale());

    zuvedClearStencil(0);
    zuvedStencilMask(0xFFFFFFFF);
    zuvedEnable(kStencilTest);
    // One clear serves every mirror opened under the same state key; clearing again would wipe the
    // marks of a mirror that is still open.
    if (sLastStencilClearKey != SceneGraph::smStateKey) {
        sLastStencilClearKey = SceneGraph::smStateKey;
        zuvedClear(kStencilBufferBit);
    }

    const ColorF fog = gClientSceneGraph ? gClientSceneGraph->getFogColor() : ColorF(0, 0, 0, 1);
    zuvedColor3f(fog.red, fog.green, fog.blue);
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedVertexPointer(3, GL_FLOAT, sizeof(ItrPaddedPoint), interior->mPoints.address());

    zuvedStencilFunc(GL_ALWAYS, 1, 0xFFFFFFFF);
    // The first pass fills the surfaces with the fog colour, which remains wherever the reflection
    // draws nothing, and asks for the value 1 where the depth test passes.
    zuvedStencilOp(kKeep, kKeep, kReplace);
    for (U32 i = 0; i < mSurfaceCount; ++i)
        drawSurface(*interior, mSurfaceStart + i);

    // The same pixels again, pushed to the far plane so that the reflection draws over them.
    zuvedDepthRange(1, 1);
    // Depth 1 would fail a less-or-equal test against the nearer depth the first pass just wrote,
    // so the test has to let everything through. The colour mask keeps the fog fill intact
    // meanwhile.
    zuvedDepthFunc(GL_ALWAYS);
    zuvedColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    zuvedStencilFunc(GL_EQUAL, 1, 0xFFFFFFFF);
    zuvedStencilOp(kKeep, kKeep, kKeep);
    for (U32 i = 0; i < mSurfaceCount; ++i)
        drawSurface(*interior, mSurfaceStart + i);

    // These must be back to normal before the reflected scene draws, or it would write no colour
    // and land entirely at depth 1. The stencil test is not switched off here; closePortal does
    // that.
    zuvedDepthFunc(GL_LEQUAL);
    zuvedColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    zuvedDepthRange(0, 1);
    zuvedDisableClientState(GL_VERTEX_ARRAY);
    zuvedPopMatrix();
    dglSetCanonicalState();
}

void MirrorSubObject::closePortal(U32, SceneState*, SceneState*) {
    const Interior* interior = getMirrorInterior();
    if (!interior)
        return;
    placeSubObject(getSOTransform(), getSOScale());
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedVertexPointer(3, GL_FLOAT, sizeof(ItrPaddedPoint), interior->mPoints.address());
    zuvedStencilFunc(GL_EQUAL, 1, 0xFFFFFFFF);
    // Asks for the marks to go back to 0 as the surfaces are drawn, since a later mirror under the
    // same state key does not clear the buffer again.
    zuvedStencilOp(kKeep, kKeep, GL_ZERO);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // Both units derive their coordinates from the vertex position, so no texture coordinate array
    // is needed.
    for (U32 unit = 0; unit < 2; ++unit) {
        zuvedActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
        zuvedEnable(GL_TEXTURE_2D);
        zuvedTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        zuvedTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        zuvedEnable(GL_TEXTURE_GEN_S);
        zuvedEnable(GL_TEXTURE_GEN_T);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }

    // Every mirror surface takes the first one's base texture and light map.
    const Interior::Surface& first = interior->mSurfaces[mSurfaceStart];
    MaterialList* materials = getInstanceMaterials(mDetailLevel);
    if (!materials)
        materials = interior->mMaterialList;
    zuvedActiveTextureARB(GL_TEXTURE0_ARB);
    const U32 base = materials && first.textureIndex < materials->size()
                         ? materials->getMaterial(first.textureIndex).getGLName()
                         : 0;
    zuvedBindTexture(GL_TEXTURE_2D, base);
    setObjectPlanes(interior->mTexGenEQs[first.texGenIndex]);
    // Unit 1 stays active from here through the drawing loop, so the planes set there reach the
    // light map. The base texture's planes on unit 0 are set once and hold for all surfaces.
    zuvedActiveTextureARB(GLenum(GL_TEXTURE0_ARB + 1));
    TextureHandle* lightMap = interior->mLMHandle != Interior::NoLMHandle
                                  ? gInteriorLMManager.getHandle(interior->mLMHandle, getInstanceLightMapHandle(),
                                                                 interior->mNormalLMapIndices[mSurfaceStart])
                                  : nullptr;
    zuvedBindTexture(GL_TEXTURE_2D, lightMap ? lightMap->getGLName() : 0);

    // The alpha weighs the surface against the reflection already drawn: with opaque textures,
    // 0.25 shows a quarter surface and three quarters reflection.
    zuvedColor4f(1, 1, 1, mAlphaLevel);
    for (U32 i = 0; i < mSurfaceCount; ++i) {
        setObjectPlanes(interior->mLMTexGenEQs[mSurfaceStart + i]);
        drawSurface(*interior, mSurfaceStart + i);
    }

    zuvedDisableClientState(GL_VERTEX_ARRAY);
    // Unit 1 goes first so that unit 0 is the active one when the loop ends.
    for (U32 unit : {1u, 0u}) {
        zuvedActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
        zuvedDisable(GL_TEXTURE_GEN_S);
        zuvedDisable(GL_TEXTURE_GEN_T);
        zuvedDisable(GL_TEXTURE_2D);
    }
    zuvedDisable(GL_BLEND);
    zuvedDepthFunc(GL_LEQUAL);
    zuvedPopMatrix();
    zuvedDisable(kStencilTest);
    dglSetCanonicalState();
}

void MirrorSubObject::getWSPortalPlane(U32, PlaneF* plane) {
    PlaneF local;
    // Without a usable surface the caller still gets a well-formed plane, the horizontal one
    // through the origin.
    if (!getMirrorPlane(&local)) {
        *plane = PlaneF(0, 0, 1, 0);
        return;
    }
    mTransformPlane(getSOTransform(), getSOScale(), local, plane);
}
