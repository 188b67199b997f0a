/*
 * Collects the render images for one view, answers its culling and fog questions, and draws it.
 * Images are filed into lists by translucency and sort type; renderCurrentImages sorts the lists,
 * builds a BSP tree from the translucent planes, drops the translucent points into its leaves and
 * walks it from far to near. The constructor turns the fog volumes into bands above and below the
 * camera, which the fog queries and the box visibility test read. Zone states supply the frustums
 * and viewports for culling and projection. The last drawn object is shared by all views, so
 * drawing two views must not be interleaved.
 */
#include "scene/sceneState.h"

#include <algorithm>
#include <cmath>

#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "scene/lkUtil.h"
#include "scene/sceneObject.h"

void (*SceneState::smResetShapeRenderState)() = nullptr;

namespace {
// Object of the image drawn last. renderImage calls into it, so renderCurrentImages clears it
// first; a pointer kept from an earlier view could be stale.
SceneObject* gLastObj = nullptr;

void resetShapes() {
    if (SceneState::smResetShapeRenderState)
        SceneState::smResetShapeRenderState();
}

// The object's box, scaled and placed by its render transform, against five planes.
bool boxInsidePlanes(const SceneObject* obj, const PlaneF* planes) {
    // Projects the three half axes onto a plane's normal to get a radius r, and rejects the box
    // when its centre lies r or more behind that plane. With r = 1, a centre at -0.5 passes and
    // one at -1 fails. A box that is outside the frustum but wholly behind no single plane still
    // passes, so true means possibly visible.
    const Box3F& ob = obj->getObjBox();
    const Point3F& scale = obj->getScale();
    Point3F center = ob.getCenter();
    // Scaling comes before the transform, so it acts along the object's own axes.
    center.convolve(scale);
    Point3F half = (ob.max - ob.min) * 0.5f;
    half.convolve(scale);
    const MatrixF& m = obj->getRenderTransform();
    m.mulP(center);
    Point3F ex = m.getColumn3F(0) * half.x, ey = m.getColumn3F(1) * half.y, ez = m.getColumn3F(2) * half.z;
    for (U32 i = 0; i < 5; i++) {
        const PlaneF& p = planes[i];
        const F32 d = p.distToPlane(center);
        const F32 r = std::fabs(mDot(p, ex)) + std::fabs(mDot(p, ey)) + std::fabs(mDot(p, ez));
        if (d <= -r)
            return false;
    }
    return true;
}
} // namespace

// Lends the file-local test to the scene traversal, so that it culls by the same rule as
// isObjectRendered.
bool sceneBoxInsidePlanes(const SceneObject* obj, const PlaneF* planes) { return boxInsidePlanes(obj, planes); }

// The fog volumes are kept by pointer, so the array must stay alive for any later setupFog; the
// bands hold their own values. Zones start as not rendered, so isObjectRendered gives false until
// a zone's render flag is set.
SceneState::SceneState(SceneState* parent, U32 numZones, F64 left, F64 right, F64 bottom, F64 top, F64 nearPlane,
                       F64 farPlane, const RectI& viewport, const Point3F& camPos, const MatrixF& modelview,
                       F32 fogDistance, F32 visibleDistance, const ColorF& fogColor, U32 numFogVolumes,
                       const FogVolume* fogVolumes, const TextureHandle& envMap, F32 visFactor)
    : mCamPosition(camPos), mNearPlane(nearPlane), mFarPlane(farPlane), mVisFactor(visFactor), mParent(parent),
      mFogColor(fogColor), mFogDistance(fogDistance), mVisibleDistance(visibleDistance),
      mNumFogVolumes(numFogVolumes), mFogVolumes(fogVolumes), mEnvironmentMap(envMap), mModelview(modelview) {
    mBaseZoneState.frustum[0] = left;
    mBaseZoneState.frustum[1] = right;
    mBaseZoneState.frustum[2] = bottom;
    mBaseZoneState.frustum[3] = top;
    mBaseZoneState.viewport = viewport;
    mZoneStates.resize(numZones);
    setupFog();
    mOpaqueImages.reserve(128);
    mPlaneImages.reserve(128);
    mPointImages.reserve(128);
    mFirstImages.reserve(32);
    mLastImages.reserve(32);
    mBSPNodes.reserve(64);
    // The root, an empty leaf at index 0. Insertion and drawing both start there without checking
    // that it exists.
    mBSPNodes.push_back(RenderBSPNode());
}

SceneState::~SceneState() {
    for (U32 i = 0; i < mSubStates.size(); i++)
        delete mSubStates[i];
    // The overflow list is left out because its images are also in mPlaneImages, and would be
    // deleted twice.
    for (Vector<SceneRenderImage*>* list :
         {&mOpaqueImages, &mPlaneImages, &mPointImages, &mLastImages, &mFirstImages})
        for (U32 i = 0; i < list->size(); i++)
            delete (*list)[i];
}

bool SceneState::insertRenderImage(SceneRenderImage* image) {
    // A second entry of the same image would be drawn and deleted twice, so the set refuses it.
    if (!image || !mInserted.insert(image).second)
        return false;
    // Opaque images go here whatever their sort type. A translucent image with a type not tested
    // below ends in the last list.
    if (!image->isTranslucent)
        mOpaqueImages.push_back(image);
    else if (image->sortType == SceneRenderImage::SortPlane)
        mPlaneImages.push_back(image);
    else if (image->sortType == SceneRenderImage::SortPoint)
        mPointImages.push_back(image);
    else if (image->sortType == SceneRenderImage::SortFirst)
        mFirstImages.push_back(image);
    else
        mLastImages.push_back(image);
    return true;
}

// Just records the portal; buildSceneTree creates the view behind it after visiting the objects.
void SceneState::insertTransformPortal(SceneObject* owner, U32 portalIndex, U32 globalZone,
                                       const Point3F& traversalStart, bool flipCull) {
    mTransformPortals.push_back(TransformPortal{owner, portalIndex, globalZone, traversalStart, flipCull});
}

// Sets poly[0] to the point of the object's box nearest the camera, measured in object space. For
// a box from -1 to 1 with scale 2 and a camera at 10 on that axis: 10 / 2 = 5, clamped to 1,
// scaled back to 2, then moved to the world.
void SceneState::setImageRefPoint(SceneObject* obj, SceneRenderImage* image) const {
    Point3F p;
    obj->getRenderWorldTransform().mulP(mCamPosition, &p);
    const Point3F& scale = obj->getScale();
    const Box3F& box = obj->getObjBox();
    for (U32 i = 0; i < 3; i++) {
        F32& c = (&p.x)[i];
        // A zero scale cannot be divided by; the later multiplication by the scale makes this
        // coordinate 0 anyway.
        if (scale[i] != 0)
            c /= scale[i];
        c = std::clamp(c, box.min[i], box.max[i]);
    }
    p.convolve(scale);
    obj->getRenderTransform().mulP(p);
    image->poly[0] = p;
}

void SceneState::setupClipPlanes(ZoneState& zone) {
    // The frustum is given at the near plane, so its edges grow by far / near to reach the far
    // plane: near 0.5, far 100 and left -0.25 give -50. The near distance must not be 0.
    const F32 k = F32(mFarPlane / mNearPlane);
    const F32 far = F32(mFarPlane);
    const F32 l = F32(zone.frustum[0]) * k, r = F32(zone.frustum[1]) * k;
    const F32 b = F32(zone.frustum[2]) * k, t = F32(zone.frustum[3]) * k;
    // In camera space y is the depth and z points up; the inverse modelview takes the corners to
    // the world.
    Point3F ul(l, far, t), ll(l, far, b), ur(r, far, t), lr(r, far, b);
    MatrixF inv = mModelview;
    inv.inverse();
    for (Point3F* p : {&ul, &ll, &ur, &lr})
        inv.mulP(*p);
    lkUtil::lkOrientClipPlanes(zone.clipPlanes, mCamPosition, ul, ll, ur, lr);
    // The planes stay cached from here on, so changing the zone's frustum or the far plane
    // afterwards requires clearing this flag.
    zone.clipPlanesValid = true;
}

// One rendered zone whose frustum the box may touch is enough. A global-bounds object skips the
// box test but still needs a rendered zone.
bool SceneState::isObjectRendered(const SceneObject* obj) {
    for (const SceneObjectRef* ref = obj->getZoneRefHead(); ref; ref = ref->nextInObj) {
        if (ref->zone >= mZoneStates.size())
            continue;
        ZoneState& zs = mZoneStates[ref->zone];
        if (!zs.render)
            continue;
        if (!zs.clipPlanesValid)
            setupClipPlanes(zs);
        if (obj->isGlobalBounds() || boxInsidePlanes(obj, zs.clipPlanes))
            return true;
    }
    return false;
}

// ---- fog ----

void SceneState::setupFog() {
    // Equal distances would divide by zero, so a steep fixed slope stands in.
    mFogScale = mVisibleDistance == mFogDistance ? 1000.0f : 1.0f / (mVisibleDistance - mFogDistance);
    // Bands run outward from the camera, and the walk relies on volumes being ordered by rising
    // height. With the camera at 10 and a volume from 20 to 50, the upward list gets a clear band
    // of 10 and then a fog band of 30.
    mPosFogBands.clear();
    mNegFogBands.clear();
    const F32 z = mCamPosition.z;
    // Fog gained per unit of distance; a smaller visibility factor makes it denser.
    auto factorOf = [&](const FogVolume& v) { return v.percentage / (v.visibleDistance * mVisFactor); };
    U32 i = 0;
    // Volumes ending at or below the camera add nothing upward.
    while (i < mNumFogVolumes && mFogVolumes[i].maxHeight <= z)
        i++;
    F32 h = z;
    for (; i < mNumFogVolumes; i++) {
        const FogVolume& v = mFogVolumes[i];
        // A camera already inside the volume leaves no gap, so the first band is fog, measured
        // from the camera to the volume's top.
        if (h < v.minHeight) {
            mPosFogBands.push_back(FogBand{false, v.minHeight - h, 0, v.color});
            h = v.minHeight;
        }
        mPosFogBands.push_back(FogBand{true, v.maxHeight - h, factorOf(v), v.color});
        h = v.maxHeight;
    }
    S32 last = S32(mNumFogVolumes) - 1;
    // Now downward: volumes starting at or above the camera are passed over and the rest are taken
    // from the highest down.
    while (last >= 0 && mFogVolumes[last].minHeight >= z)
        last--;
    h = z;
    for (S32 k = last; k >= 0; k--) {
        const FogVolume& v = mFogVolumes[k];
        if (h > v.maxHeight) {
            mNegFogBands.push_back(FogBand{false, h - v.maxHeight, 0, v.color});
            h = v.maxHeight;
        }
        mNegFogBands.push_back(FogBand{true, h - v.minHeight, factorOf(v), v.color});
        h = v.minHeight;
    }
}

F32 SceneState::getHaze(F32 dist) const {
    if (dist <= mFogDistance)
        return 0;
    if (dist > mVisibleDistance)
        return 1;
    // t runs from -1 to 0 between the two distances, so haze rises quickly at first and levels off
    // at 1. With distances 100 and 300, an object at 200 has t = -0.5 and haze 0.75.
    const F32 t = (dist - mFogDistance) * mFogScale - 1;
    return 1 - t * t;
}

namespace {
// Walks the bands along a sight line; visit(band, amount) is called for each fog band that adds.
template <class F> void walkBands(const Vector<SceneState::FogBand>& bands, F32 dist, F32 dz, F visit) {
    for (U32 i = 0; i < bands.size(); i++) {
        const SceneState::FogBand& b = bands[i];
        // The line ends inside this band, so the whole remaining length counts here.
        if (dz < b.cap) {
            if (b.isFog)
                visit(b, dist * b.factor);
            return;
        }
        // The band gets the part of the length that matches its share of the height. With dist
        // 100, dz 40 and cap 10 it takes 25, leaving 75 and 30 for the next bands.
        const F32 sub = dist * b.cap / dz;
        if (b.isFog)
            visit(b, sub * b.factor);
        dist -= sub;
        dz -= b.cap;
    }
}
} // namespace

// A level line uses the upward bands. The sum may exceed 1; getHazeAndFog does the capping.
F32 SceneState::getFog(F32 dist, F32 dz) const {
    const Vector<FogBand>& bands = dz >= 0 ? mPosFogBands : mNegFogBands;
    F32 sum = 0;
    walkBands(bands, dist, std::fabs(dz), [&](const FogBand&, F32 a) { sum += a; });
    return sum;
}

F32 SceneState::getHazeAndFog(F32 dist, F32 dz) const {
    F32 haze = 0;
    if (dist > mFogDistance) {
        if (dist > mVisibleDistance)
            return 1;
        const F32 t = (dist - mFogDistance) * mFogScale - 1;
        haze = 1 - t * t;
    }
    return std::min(1.0f, haze + getFog(dist, dz));
}

F32 SceneState::getFog(F32 dist, F32 dz, S32 band) const {
    const Vector<FogBand>& bands = dz >= 0 ? mPosFogBands : mNegFogBands;
    dz = std::fabs(dz);
    // A band index out of range adds no fog, as does a clear gap.
    if (bands.empty() || band < 0 || U32(band) >= bands.size())
        return 0;
    const FogBand& b = bands[band];
    if (!b.isFog)
        return 0;
    return dz < b.cap ? dist * b.factor : dist * b.cap / dz * b.factor;
}

void SceneState::getFogs(F32 dist, F32 dz, ColorF* colors, U32& count, U32 maxCount) const {
    count = 0;
    const Vector<FogBand>& bands = dz >= 0 ? mPosFogBands : mNegFogBands;
    walkBands(bands, dist, std::fabs(dz), [&](const FogBand& b, F32 a) {
        // Alpha carries the band's fog amount, unclamped. Since count goes on past maxCount, a
        // caller must limit it before reading colors.
        if (count < maxCount)
            colors[count] = ColorF(b.color.red, b.color.green, b.color.blue, a);
        count++;
    });
}

namespace {
// Tests whether fog and haze stay below 1 at the near or the far face of a box lying entirely
// above or below the camera. nearZ and farZ are height differences from the camera, and at most
// the first two bands are considered.
bool checkFogBandBoxVisible(F32 dist, F32 haze, F32 nearZ, F32 farZ, const Vector<SceneState::FogBand>& bands) {
    if (bands.empty())
        return true;
    const SceneState::FogBand& b0 = bands[0];
    // Length of the line to the far face over the same horizontal distance, which is the root of
    // dist² - nearZ².
    const F32 s = std::sqrt(dist * dist + farZ * farZ - nearZ * nearZ);
    if (!b0.isFog && nearZ < b0.cap)
        return true;
    if (b0.isFog) {
        if (nearZ < b0.cap) {
            if (dist * b0.factor + haze < 1)
                return true;
            if (farZ < b0.cap)
                return false;
        }
        // Past the band a steeper line leaves the fog sooner. With dist 100, nearZ 10, farZ 50,
        // cap 20 and factor 0.012, the near face gets 1.2, but s is about 111, of which 45 lie in
        // fog, giving about 0.53: visible.
        return s * b0.cap / farZ * b0.factor + haze < 1;
    }
    if (bands.size() < 2)
        return true;
    const SceneState::FogBand& b1 = bands[1];
    const F32 top1 = b0.cap + b1.cap;
    if (nearZ > top1)
        return s * b1.cap / farZ * b1.factor + haze < 1;
    // Only the part above the clear gap is foggy: a gap of 10 and nearZ of 20 put half the line in
    // fog.
    if (haze + dist * b1.factor * (nearZ - b0.cap) / nearZ < 1)
        return true;
    if (farZ < top1)
        return false;
    return s * b1.cap / farZ * b1.factor + haze < 1;
}
} // namespace

bool SceneState::isBoxFogVisible(F32 dist, F32 top, F32 bottom) const {
    const F32 z = mCamPosition.z;
    F32 haze = 0;
    if (dist > mFogDistance) {
        // There is no cutoff here as in getHaze, so dist should not exceed the visible distance,
        // beyond which this curve falls again. The render list callback drops farther objects
        // before asking.
        const F32 t = (dist - mFogDistance) * mFogScale - 1;
        haze = 1 - t * t;
    }
    if (top < z)
        return checkFogBandBoxVisible(dist, haze, z - top, z - bottom, mNegFogBands);
    if (bottom > z)
        return checkFogBandBoxVisible(dist, haze, bottom - z, top - z, mPosFogBands);
    // The box spans the camera's height. If the camera is not in fog, the box counts as visible.
    if (mPosFogBands.empty() || mNegFogBands.empty() || !mPosFogBands[0].isFog)
        return true;
    const FogBand& up = mPosFogBands[0];
    if (dist * up.factor + haze < 1)
        return true;
    const F32 t = top - z;
    // The box's top rises out of the fog, so a line to it may cross less fog than a level one.
    if (t > up.cap && up.factor * up.cap / t * std::sqrt(dist * dist + t * t) + haze < 1)
        return true;
    const FogBand& down = mNegFogBands[0];
    const F32 u = z - bottom;
    if (u < down.cap)
        return false;
    return down.factor * down.cap / u * std::sqrt(dist * dist + u * u) + haze < 1;
}

// ---- drawing ----

void SceneState::sortRenderImages() {
    // Grouping by key within a sort type keeps images with equal state together.
    std::sort(mOpaqueImages.begin(), mOpaqueImages.end(), [](const SceneRenderImage* a, const SceneRenderImage* b) {
        return a->sortType != b->sortType ? a->sortType < b->sortType : a->textureSortKey < b->textureSortKey;
    });
    std::sort(mPointImages.begin(), mPointImages.end(), [](const SceneRenderImage* a, const SceneRenderImage* b) {
        return a->textureSortKey < b->textureSortKey;
    });
    // Large polygons go first and so become the nodes nearest the root.
    std::sort(mPlaneImages.begin(), mPlaneImages.end(),
              [](const SceneRenderImage* a, const SceneRenderImage* b) { return a->polyArea > b->polyArea; });
}

// Walks down to a leaf, which becomes an inner node split by the image's plane. With rendered
// false the image still splits space but is not drawn from this node.
void SceneState::insertIntoNode(U32 nodeIndex, SceneRenderImage* image, bool rendered) {
    RenderBSPNode& node = mBSPNodes[nodeIndex];
    if (node.frontIndex == 0xFFFF && node.backIndex == 0xFFFF) {
        // Each insertion adds two nodes to the root, so 8191 planes fit. The rendered test puts a
        // straddling image in the overflow list no more than once.
        if (mBSPNodes.size() + 2 > csmMaxBSPNodes) {
            if (rendered)
                mOverflowImages.push_back(image);
            return;
        }
        // Fill in the node before the push_back calls below, which may move the vector and leave
        // the reference dangling.
        node.plane = image->plane;
        node.frontIndex = U16(mBSPNodes.size());
        node.backIndex = U16(mBSPNodes.size() + 1);
        if (rendered)
            node.rimage = image;
        mBSPNodes.push_back(RenderBSPNode());
        mBSPNodes.push_back(RenderBSPNode());
        return;
    }
    U32 bits = 0;
    F32 sum = 0;
    for (U32 i = 0; i < 4; i++) {
        const F32 d = node.plane.distToPlane(image->poly[i]);
        if (d >= 0)
            bits |= 1u << i;
        sum += d;
    }
    // Copied out because the first recursive call may reallocate the nodes before the second is
    // made.
    const U32 front = node.frontIndex, back = node.backIndex;
    if (bits == 0xF) {
        insertIntoNode(front, image, rendered);
    } else if (bits == 0) {
        insertIntoNode(back, image, rendered);
    } else {
        // A straddling image goes down both sides but is drawn on the side where most of its
        // corner distance lies. Distances 3, 3, -1, -1 sum to 4, so the front copy is drawn.
        insertIntoNode(front, image, rendered && sum >= 0);
        insertIntoNode(back, image, rendered && sum < 0);
    }
}

void SceneState::buildTranslucentBSP() {
    // Planes must go in before points: a leaf split later would become an inner node, whose point
    // list is not drawn. The tree is not cleared first, so build it once per view.
    for (U32 i = 0; i < mPlaneImages.size(); i++)
        insertIntoNode(0, mPlaneImages[i], true);
    for (U32 i = 0; i < mPointImages.size(); i++) {
        SceneRenderImage* image = mPointImages[i];
        U32 n = 0;
        while (mBSPNodes[n].frontIndex != 0xFFFF || mBSPNodes[n].backIndex != 0xFFFF)
            n = mBSPNodes[n].plane.distToPlane(image->poly[0]) >= 0 ? mBSPNodes[n].frontIndex
                                                                    : mBSPNodes[n].backIndex;
        image->nextInLeaf = mBSPNodes[n].riList;
        mBSPNodes[n].riList = image;
    }
}

void SceneState::renderImage(SceneRenderImage* image) {
    // Leaving shapes for another kind of object, or for an image without one, restores the render
    // state; shape after shape skips this.
    if (gLastObj && gLastObj->isShapeKind() && !(image->object && image->object->isShapeKind()))
        resetShapes();
    if (image->object)
        image->object->renderObject(this, image);
    gLastObj = image->object;
}

namespace {
void sortFarthestFirst(std::vector<SceneRenderImage*>& list) {
    std::sort(list.begin(), list.end(), [](const SceneRenderImage* a, const SceneRenderImage* b) {
        if (a->pointDist != b->pointDist)
            return a->pointDist > b->pointDist;
        // At equal distance the image marked tieBreaker is drawn first.
        return a->tieBreaker && !b->tieBreaker;
    });
}
} // namespace

void SceneState::renderNode(U32 nodeIndex) {
    const RenderBSPNode node = mBSPNodes[nodeIndex];
    if (node.frontIndex == 0xFFFF && node.backIndex == 0xFFFF) {
        std::vector<SceneRenderImage*> list;
        list.reserve(128);
        for (SceneRenderImage* im = node.riList; im; im = im->nextInLeaf) {
            // Squared distance is enough for ordering and saves the root.
            im->pointDist = (im->poly[0] - mCamPosition).lenSquared();
            list.push_back(im);
        }
        sortFarthestFirst(list);
        for (SceneRenderImage* im : list)
            renderImage(im);
        return;
    }
    // Back to front: the side away from the camera, the node's own image, then the camera's side.
    const bool camFront = node.plane.distToPlane(mCamPosition) >= 0;
    renderNode(camFront ? node.backIndex : node.frontIndex);
    if (node.rimage)
        renderImage(node.rimage);
    renderNode(camFront ? node.frontIndex : node.backIndex);
}

void SceneState::renderCurrentImages() {
    sortRenderImages();
    buildTranslucentBSP();
    bool clipEnabled = false;
    if (mPortalOwner) {
        PlaneF plane;
        mPortalOwner->getWSPortalPlane(mPortalIndex, &plane);
        if (mFlipCull)
            plane.neg();
        const GLdouble eq[4] = {plane.x, plane.y, plane.z, plane.d};
        // OpenGL fixes a clip plane with the modelview current at the time of the call, so this
        // has to stay ahead of loading mModelview below.
        zuvedClipPlane(GL_CLIP_PLANE0, eq);
        zuvedEnable(GL_CLIP_PLANE0);
        clipEnabled = true;
    }
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    dglLoadMatrix(&mModelview);
    gLastObj = nullptr;
    for (U32 i = 0; i < mOpaqueImages.size(); i++)
        renderImage(mOpaqueImages[i]);
    for (U32 i = 0; i < mFirstImages.size(); i++)
        renderImage(mFirstImages[i]);
    // Translucent images follow the opaque ones so that they blend over them.
    renderNode(0);
    if (!mOverflowImages.empty()) {
        std::vector<SceneRenderImage*> list;
        for (U32 i = 0; i < mOverflowImages.size(); i++) {
            SceneRenderImage* im = mOverflowImages[i];
            im->pointDist = (im->poly[0] - mCamPosition).lenSquared();
            list.push_back(im);
        }
        sortFarthestFirst(list);
        for (SceneRenderImage* im : list)
            renderImage(im);
    }
    for (U32 i = 0; i < mLastImages.size(); i++)
        renderImage(mLastImages[i]);
    // renderImage resets only on the next image, so a shape drawn last needs its own reset.
    if (gLastObj && gLastObj->isShapeKind())
        resetShapes();
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
    if (clipEnabled)
        zuvedDisable(GL_CLIP_PLANE0);
}

namespace {
// Replaces the projection without saving it and leaves the modelview matrix mode selected.
void loadProjection(const F64* frustum, F64 nearPlane, F64 farPlane, const RectI& viewport) {
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    dglSetFrustum(frustum[0], frustum[1], frustum[2], frustum[3], nearPlane, farPlane, dglIsOrtho());
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
}
} // namespace

void SceneState::setupBaseProjection() {
    loadProjection(mBaseZoneState.frustum, mNearPlane, mFarPlane, mBaseZoneState.viewport);
}

// The zone index is not checked and must be below getZoneCount.
void SceneState::setupZoneProjection(U32 zone) {
    const ZoneState& zs = mZoneStates[zone];
    loadProjection(zs.frustum, mNearPlane, mFarPlane, zs.viewport);
}

void SceneState::setupObjectProjection(const SceneObject* obj) {
    // Inverted limits, so that the first visible zone replaces them all.
    F64 frustum[4] = {1e10, -1e10, 1e10, -1e10};
    RectI viewport;
    bool any = false;
    for (const SceneObjectRef* ref = obj->getZoneRefHead(); ref; ref = ref->nextInObj) {
        if (ref->zone >= mZoneStates.size() || !mZoneStates[ref->zone].render)
            continue;
        const ZoneState& zs = mZoneStates[ref->zone];
        frustum[0] = std::min(frustum[0], zs.frustum[0]);
        frustum[1] = std::max(frustum[1], zs.frustum[1]);
        frustum[2] = std::min(frustum[2], zs.frustum[2]);
        frustum[3] = std::max(frustum[3], zs.frustum[3]);
        if (!any) {
            viewport = zs.viewport;
        } else {
            // Joins by corners, not extents: origin 0 with extent 100 and origin 50 with extent
            // 100 give 0 to 150.
            const S32 x0 = std::min(viewport.point.x, zs.viewport.point.x);
            const S32 y0 = std::min(viewport.point.y, zs.viewport.point.y);
            const S32 x1 = std::max(viewport.point.x + viewport.extent.x, zs.viewport.point.x + zs.viewport.extent.x);
            const S32 y1 = std::max(viewport.point.y + viewport.extent.y, zs.viewport.point.y + zs.viewport.extent.y);
            viewport.set(x0, y0, x1 - x0, y1 - y0);
        }
        any = true;
    }
    // An object seen in no zone is drawn with the view's own projection.
    if (!any) {
        setupBaseProjection();
        return;
    }
    loadProjection(frustum, mNearPlane, mFarPlane, viewport);
}
