/*
 * Casts a shape's shadow onto the world around it by drawing the receivers' polygons once more as
 * a darkening layer. prepare() decides whether the shadow is large enough to show, picks a detail
 * row, gathers the receivers along the light into a partition in light space, and sets
 * mNeedsBitmapRefresh when the caster's mask is due. The mask is then made by
 * beginRenderToBitmap(), renderToBitmap() and endRenderToBitmap(), in that order. render() draws
 * the partition with that mask, or with a shared round blob when the shadow has none. Static work
 * buffers carry data between these calls, so the sequences of two shadows must not be interleaved.
 */
#include "lighting/shadow.h"

#include "core/bitRender.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/glState.h"
#include "gfx/zuvEd.h"
#include "light/lightManager.h"
#include "lighting/objectShadows.h"
#include "math/mSphere.h"
#include "platform/platformTime.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneObject.h"
#include "ts/tsMesh.h"
#include "ts/tsShapeInstance.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Rows: minPixels, updateDelay, bitmapSize, blurMode, useGeneric.
const Shadow::PixelSizeDetail lkShadowDetailHighest[4] = {
    {130, 5, 256, 1, false}, {25, 10, 128, 1, false}, {5, 20, 64, 1, false}, {0, 0, 0, 0, true}};
const Shadow::PixelSizeDetail lkShadowDetailHigh[4] = {
    {130, 10, 256, 1, false}, {25, 20, 128, 1, false}, {7, 50, 64, 0, false}, {0, 0, 0, 0, true}};
const Shadow::PixelSizeDetail lkShadowDetailMedium[4] = {
    {130, 10, 128, 1, false}, {25, 20, 128, 1, false}, {7, 50, 64, 0, false}, {0, 0, 0, 0, true}};
const Shadow::PixelSizeDetail lkShadowDetailLow[4] = {
    {130, 20, 64, 1, false}, {25, 40, 64, 1, false}, {7, 100, 32, 1, false}, {0, 0, 0, 0, true}};
const Shadow::PixelSizeDetail lkShadowDetailLowest[4] = {
    {130, 25, 64, 1, false}, {25, 50, 64, 1, false}, {10, 100, 32, 1, false}, {0, 0, 0, 0, true}};
// Here only casters of 25 pixels and more get a mask of their own; anything smaller uses the
// shared blob.
const Shadow::PixelSizeDetail lkShadowDetailDamnNearOff[4] = {
    {130, 25, 64, 1, false}, {25, 75, 32, 1, false}, {10, 0, 0, 0, true}, {0, 0, 0, 0, true}};
const Shadow::PixelSizeDetail lkShadowDetailGeneric[4] = {
    {130, 0, 0, 0, true}, {25, 0, 0, 0, true}, {10, 0, 0, 0, true}, {0, 0, 0, 0, true}};

// The shared work areas: one shadow is prepared and rendered at a time.
std::vector<U32> gShadowBits;
Box3F gShadowBox;
SphereF gShadowSphere;
Point3F gShadowPoly[4];

// Wraps the platform clock so that smVirtualTime can be pointed at another one.
U32 platformVirtualTime() {
    return Platform::getVirtualMilliseconds();
}

} // namespace

// Rows must rise in distance, because findDistanceDetail() stops at the first row that is not
// nearer than the caster and blends it with the row before.
const Shadow::DistanceDetail Shadow::smDefaultDistanceDetails[4] = {
    {0, 0, 0}, {100, 0, 0}, {500, 1.0f, 0.5f}, {1000, 1.0f, 0.7f}};
// Indexed by the dynamic shadow quality, 0 being the finest. Its length must agree with
// lkShadowDetailListCount, which bounds that index, and each table must have the 4 rows that the
// constructor and setDefaultDetailTables() assume.
const Shadow::PixelSizeDetail* const Shadow::lkShadowDetailList[] = {
    lkShadowDetailHighest, lkShadowDetailHigh,        lkShadowDetailMedium,  lkShadowDetailLow,
    lkShadowDetailLowest,  lkShadowDetailDamnNearOff, lkShadowDetailGeneric,
};
const S32 Shadow::lkShadowDetailListCount = 7;

S32 Shadow::smGenericShadowDim = 32;
// Object types that can receive a shadow; buildPartition() queries the container with this mask.
U32 Shadow::smShadowMask = StaticObjectType | TerrainObjectType | InteriorObjectType | StaticShapeObjectType;
F32 Shadow::smShapeDetailScale = 1.0f;
S32 Shadow::smShapeDetailMin = 2;
F32 Shadow::smSmallestVisibleSize = 6.0f;
F32 Shadow::smGenericRadiusSkew = 0.4f;
F32 Shadow::smGlobalShadowDetail = 1.0f;
F32 Shadow::smLightDirSkew = 0.0f;
F32 Shadow::smLightLenSkew = 0.0f;
bool Shadow::smAlwaysUseGenericBmp = false;
TextureHandle* Shadow::smGenericShadowTexture = nullptr;
S32 Shadow::smInstanceCount = 0;
DepthSortList Shadow::smDepthSortList;
U32 (*Shadow::smVirtualTime)() = platformVirtualTime;

// Writes the clamped value back to the setting, so 9 becomes 6. Otherwise
// detectShadowDetailSizeChange() would see a difference at each prepare() and keep resetting the
// tables.
S32 Shadow::clampedQuality() {
    const S32 q = std::clamp(LightManager::lkDynamicShadowQuality, 0, lkShadowDetailListCount - 1);
    LightManager::lkDynamicShadowQuality = q;
    return q;
}

Shadow::Shadow() {
    mDetailQuality = clampedQuality();
    mDistanceDetails = smDefaultDistanceDetails;
    mNumDistanceDetails = 4;
    mPixelSizeDetails = lkShadowDetailList[mDetailQuality];
    mNumPixelSizeDetails = 4;
    // The shadow that raises the count from zero makes the blob that all shadows share. If the
    // texture manager is not active at that moment, the handle stays null and render() binds
    // texture 0.
    if (smInstanceCount == 0 && TextureManager::isActive()) {
        GBitmap* blob = generateGenericShadowBitmap(smGenericShadowDim);
        smGenericShadowTexture =
            new TextureHandle(TextureManager::registerTexture(nullptr, blob, KeepBitmapTexture, false));
    }
    ++smInstanceCount;
}

Shadow::~Shadow() {
    // The mask bitmap belongs to its texture and goes with it.
    mTexture = TextureHandle();
    mBitmap = nullptr;
    // The last shadow to go takes the shared blob with it, and the next one created makes it anew.
    if (--smInstanceCount == 0) {
        delete smGenericShadowTexture;
        smGenericShadowTexture = nullptr;
    }
}

// Lower levels demand more pixels before a shadow shows, use coarser shapes, and bend and shorten
// the shadow more. Level 1 gives scale 1, minimum detail 2, 6 pixels and no skew; level 0.5 gives
// scale 0.75, minimum detail 2, 7 pixels, direction skew 0.425 and length skew 0.25.
void Shadow::setGlobalShadowDetailLevel(F32 level) {
    smGlobalShadowDetail = level;
    smShapeDetailScale = 0.5f * level + 0.5f;
    smShapeDetailMin = level > 0.49f ? 2 : 3;
    if (level > 0.7f)
        smSmallestVisibleSize = 6;
    else if (level > 0.4f)
        smSmallestVisibleSize = 7;
    else if (level > 0.3f)
        smSmallestVisibleSize = 8;
    else if (level > 0.2f)
        smSmallestVisibleSize = 9;
    else
        smSmallestVisibleSize = 10;
    smLightDirSkew = 0.85f * (1.0f - level);
    smLightLenSkew = 0.5f * (1.0f - level);
}

// The radius is half the diagonal of the scaled bounding box, so the shadow's square holds the box
// however it is turned. Bounds of 2 x 2 x 4 at scale 1 give sqrt(1 + 1 + 4), about 2.45. Without a
// shape the old radius stays.
void Shadow::setRadius(TSShapeInstance* shapeInstance, const Point3F& scale) {
    if (!shapeInstance || !shapeInstance->getShape())
        return;
    const Box3F& bounds = shapeInstance->getShape()->bounds;
    Point3F half((bounds.max.x - bounds.min.x) * 0.5f * scale.x, (bounds.max.y - bounds.min.y) * 0.5f * scale.y,
                 (bounds.max.z - bounds.min.z) * 0.5f * scale.z);
    mRadius = half.len();
}

// Compares exactly with the previous transform, so the slightest change counts as a move, while
// the first call never does. The mark stays set until a prepare() gets far enough to consume it,
// so a move made while the shadow is too small to show is not lost.
void Shadow::setCasterTransform(const MatrixF& objectToWorld, const Point3F& scale) {
    if (mCasterKnown) {
        bool same = scale == mCasterScale;
        for (U32 i = 0; same && i < 16; ++i)
            same = static_cast<const F32*>(objectToWorld)[i] == static_cast<const F32*>(mCasterTransform)[i];
        if (!same)
            mCasterMoved = true;
    }
    mCasterTransform = objectToWorld;
    mCasterScale = scale;
    mCasterKnown = true;
}

// The tables are kept by pointer and must outlive their use here. Noting the current quality keeps
// them in place for now; a later change of the quality setting replaces them with the default
// ones.
void Shadow::setDetailTables(const DistanceDetail* distance, S32 distanceCount, const PixelSizeDetail* pixel,
                             S32 pixelCount) {
    mDetailQuality = clampedQuality();
    mDistanceDetails = distance;
    mNumDistanceDetails = distanceCount;
    mPixelSizeDetails = pixel;
    mNumPixelSizeDetails = pixelCount;
}

void Shadow::setDefaultDetailTables() {
    mDetailQuality = clampedQuality();
    mDistanceDetails = smDefaultDistanceDetails;
    mNumDistanceDetails = 4;
    mPixelSizeDetails = lkShadowDetailList[mDetailQuality];
    mNumPixelSizeDetails = 4;
}

void Shadow::detectShadowDetailSizeChange() {
    if (LightManager::lkDynamicShadowQuality != mDetailQuality)
        setDefaultDetailTables();
}

void Shadow::findDistanceDetail(F32 distance, DistanceDetail& out) const {
    // Without rows the caller's values stay as they were, which is why prepare() fills them with
    // zeros first.
    if (mNumDistanceDetails <= 0)
        return;
    S32 i = 0;
    while (i < mNumDistanceDetails && distance > mDistanceDetails[i].distance)
        ++i;
    if (i == 0) {
        out = mDistanceDetails[0];
        return;
    }
    if (i == mNumDistanceDetails) {
        out = mDistanceDetails[mNumDistanceDetails - 1];
        return;
    }
    const DistanceDetail& row = mDistanceDetails[i];
    const DistanceDetail& prev = mDistanceDetails[i - 1];
    // t is 1 at the nearer row and 0 at the farther one. With the default table, distance 300 lies
    // between 100 and 500: t = (300 - 500) / (100 - 500) = 0.5, so both skews are half those of
    // the 500 row.
    const F32 t = (distance - row.distance) / (prev.distance - row.distance);
    out.directionSkew = (1.0f - t) * row.directionSkew + t * prev.directionSkew;
    out.lengthSkew = (1.0f - t) * row.lengthSkew + t * prev.lengthSkew;
}

// Rows run from large to small, and the last one catches whatever is left. In the finest table 60
// pixels fails 130 but passes 25, giving a 128 mask with a delay of 10.
void Shadow::findPixelSizeDetail(F32 pixels, PixelSizeDetail& out) const {
    for (S32 i = 0; i < mNumPixelSizeDetails; ++i)
        if (pixels >= mPixelSizeDetails[i].minPixels || i == mNumPixelSizeDetails - 1) {
            out = mPixelSizeDetails[i];
            return;
        }
}

S32 Shadow::selectShapeDetail(TSShapeInstance* shapeInstance, F32 distance, F32 scale, S32 minDetail) {
    if (minDetail < 0)
        minDetail = smShapeDetailMin;
    TSShape* shape = shapeInstance->getShape();
    const F32 pixels = dglProjectRadius(distance, shape->radius * scale) * dglGetPixelScale() *
                       TSShapeInstance::smDetailAdjust * smShapeDetailScale;
    const S32 chosen = shapeInstance->selectCurrentDetail(pixels);
    // A higher detail number is a coarser mesh, so this keeps the shadow from using the finest
    // ones, but never goes past the shape's smallest visible detail. With choice 0, minimum 2 and
    // smallest visible detail 1, detail 1 is set. A negative choice means that nothing is to be
    // shown and is left alone.
    if (chosen >= 0 && chosen < minDetail)
        shapeInstance->setCurrentDetail(std::min(minDetail, shape->smallestVisibleDetail), 1.0f);
    return shapeInstance->getCurrentDetail();
}

// Builds light space with y along the light and p as its origin; y must have unit length.
void Shadow::setLightMatrices(const Point3F& y, const Point3F& p) {
    Point3F x, z;
    // This z is perpendicular to y because y.y * y.z - y.z * y.y = 0; straight down, y = (0, 0,
    // -1), gives z = (0, -1, 0). For a level light along the world x axis the same vector would be
    // zero, so level lights build x from the world's up axis instead.
    if (std::fabs(y.z) > 0.001f) {
        z.set(0, y.z, -y.y);
        z.normalize();
        x = mCross(y, z);
    } else {
        x = mCross(y, Point3F(0, 0, 1));
        x.normalize();
        z = mCross(x, y);
    }
    mLightToWorld.identity();
    mLightToWorld.setColumn(0, x);
    mLightToWorld.setColumn(1, y);
    mLightToWorld.setColumn(2, z);
    mLightToWorld.setPosition(p);
    mWorldToLight = mLightToWorld;
    mWorldToLight.inverse();
}

void Shadow::collisionCallback(SceneObject* object, void* key) {
    Shadow* shadow = static_cast<Shadow*>(key);
    (void)shadow;
    // The query works with the objects the container offers; those without collision or outside
    // the volume's box add no polygons.
    if (!object->isCollisionEnabled() || !object->getWorldBox().isOverlapped(gShadowBox))
        return;
    // An interior's polygons are clipped to the volume; any other receiver's stay whole.
    ClippedPolyList::allowClipping = (object->getTypeMask() & InteriorObjectType) != 0;
    object->buildPolyList(&smDepthSortList, gShadowBox, gShadowSphere);
    ClippedPolyList::allowClipping = true;
}

// Collects the receivers inside a box 2r wide that runs from p along the light, then cuts them to
// the window seen from the light. The sort list and the static box and sphere must be set before
// findObjects(), because collisionCallback() reads them.
void Shadow::buildPartition(const Point3F& p, const Point3F& y, F32 r, F32 L) {
    setLightMatrices(y, p);
    // At least 1, so that the inverse below stays finite and the volume never collapses.
    const F32 length = std::max(L, 1.0f);
    smDepthSortList.clear();
    Point3F extent(2.0f * r, length, 2.0f * r);
    smDepthSortList.set(mWorldToLight, extent);
    smDepthSortList.setInterestNormal(y);
    mInvShadowLength = 1.0f / length;

    Point3F X, Y, Z;
    mLightToWorld.getColumn(0, &X);
    mLightToWorld.getColumn(1, &Y);
    mLightToWorld.getColumn(2, &Z);
    X *= r;
    Y *= length;
    Z *= r;
    // Adding the absolute components of the three axes gives a world-aligned box that encloses the
    // turned volume for any light direction.
    const Point3F half(std::fabs(X.x) + std::fabs(Y.x) + std::fabs(Z.x),
                       std::fabs(X.y) + std::fabs(Y.y) + std::fabs(Z.y),
                       std::fabs(X.z) + std::fabs(Y.z) + std::fabs(Z.z));
    const Point3F centre = p + Y * 0.5f;
    gShadowBox.min = centre - half;
    gShadowBox.max = centre + half;
    gShadowSphere.center = centre;
    gShadowSphere.radius = half.len();
    gClientContainer.findObjects(gShadowBox, smShadowMask, collisionCallback, this);

    // The shadow's square in light space at y = 0; depthPartition() uses it as the window to fill
    // with receiver polygons.
    gShadowPoly[0].set(-r, 0, -r);
    gShadowPoly[1].set(-r, 0, r);
    gShadowPoly[2].set(r, 0, r);
    gShadowPoly[3].set(r, 0, -r);
    mPartition.clear();
    mPartitionVerts.clear();
    smDepthSortList.depthPartition(gShadowPoly, 4, mPartition, mPartitionVerts);

    mPartitionColors.setSize(mPartitionVerts.size());
    mPartitionTexCoords.setSize(mPartitionVerts.size());
    // Maps x and z from -r..r to texture coordinates 0..1, so the mask's centre lies on the light
    // axis. A radius of 0 puts every vertex at 0.5 instead of dividing by zero.
    const F32 inv = r > 0.0f ? 0.5f / r : 0.0f;
    for (U32 i = 0; i < mPartitionVerts.size(); ++i) {
        const Point3F& v = mPartitionVerts[i];
        mPartitionTexCoords[i].set(0.5f + v.x * inv, 0.5f + v.z * inv);
    }
    ++mPartitionBuilds;
}

// Recomputed at each successful size check even when the partition is kept, since fog and fade
// change between frames. Strength falls by a tenth per unit of depth: at y = 4, with no fog and a
// fade of 1, c = 0.6 * 0.5 = 0.3.
void Shadow::updatePartition(F32 fogAmount) {
    const F32 k = (1.0f - fogAmount) * 0.5f * lkObjectShadows::lkCurrentFade;
    for (U32 i = 0; i < mPartitionVerts.size(); ++i) {
        const F32 c = (1.0f - 0.1f * mPartitionVerts[i].y) * k;
        mPartitionColors[i].set(c, c, c, c);
    }
}

// Returns false when there is nothing to draw. On true the partition is ready, and
// mNeedsBitmapRefresh tells whether the mask must be drawn before render().
bool Shadow::prepare(const Point3F& p, Point3F y, F32 L, const Point3F& scale, F32 distance, F32 fog,
                     TSShapeInstance* shapeInstance) {
    if (!shapeInstance || !shapeInstance->getShape())
        return false;
    detectShadowDetailSizeChange();
    TSShape* shape = shapeInstance->getShape();

    const F32 s = std::max({scale.x, scale.y, scale.z});
    if (s <= 0.0f)
        return false;
    const F32 pixels =
        dglProjectRadius(distance / s, shape->radius) * dglGetPixelScale() * TSShapeInstance::smDetailAdjust;
    const F32 smallest = std::max(smSmallestVisibleSize, shape->smallestVisibleSize);
    const F32 seen = pixels * smShapeDetailScale;
    // Written as a negated test so that a size that is not a number is rejected too.
    if (!(seen >= smallest))
        return false;
    // Fades the shadow out between twice the smallest visible size and that size itself, so that
    // it does not pop. With a smallest size of 6 and 8 pixels seen, the ratio is 0.75 and the fade
    // 0.5, which then acts as a lower limit for the fog.
    const F32 ratio = smallest / seen;
    const F32 fade = ratio > 0.5f ? 2.0f * (ratio - 0.5f) : 0.0f;
    if (fog < fade) {
        if (fade >= 0.99f)
            return false;
        fog = fade;
    }

    DistanceDetail distanceRow{0, 0, 0};
    // A caster marked as not moving keeps its partition, so its skew must not depend on the
    // distance at which it was first seen.
    findDistanceDetail(mNotMoving ? 0.0f : distance, distanceRow);
    PixelSizeDetail pixelRow{0, 0, 0, 0, true};
    findPixelSizeDetail(pixels, pixelRow);
    const bool generic = pixelRow.useGeneric || mGeneric || smAlwaysUseGenericBmp;

    // Only a caster marked as not moving keeps its partition and mask between frames; a move of
    // one rebuilds both once.
    const bool moved = mCasterMoved && mNotMoving;
    mCasterMoved = false;
    // A partition that came out empty does not count as kept, so even a still caster looks for
    // receivers again at the next call.
    if (!(mNotMoving && !mPartition.empty()) || moved) {
        const F32 k = (1.0f - distanceRow.directionSkew) * (1.0f - smLightDirSkew);
        if (k < 0.99f) {
            // Bends the light towards straight down. With k = 0.5, (0.6, 0, -0.8) becomes (0.6, 0,
            // -0.9) before it is normalized; a k close to 1 is not worth the work.
            y.z = y.z * k - (1.0f - k);
            y.normalize();
        }
        L = L * (1.0f - distanceRow.lengthSkew) * (1.0f - smLightLenSkew);
        const F32 radius = generic ? mRadius * smGenericRadiusSkew : mRadius;
        buildPartition(p, y, radius, L);
    }
    updatePartition(fog);

    if (mPartition.empty())
        return false;
    mNeedsBitmapRefresh = false;
    // A null mBitmap is what makes render() choose the shared blob, and it also forces a new mask
    // if a later frame needs one.
    if (generic) {
        mBitmap = nullptr;
        mTexture = TextureHandle();
        return true;
    }

    const U32 now = smVirtualTime();
    // The unsigned difference stays right when the clock wraps.
    const U32 elapsed = now - mLastBitmapUpdate;
    const bool sizeChanged = !mBitmap || mBitmapSize != pixelRow.bitmapSize;
    const bool changed = sizeChanged || mBlurMode != pixelRow.blurMode || moved;
    // An animating caster is redrawn once its row's delay has passed; one marked as not animating
    // only when size, blur or position has changed.
    if ((elapsed > pixelRow.updateDelay && !mNotAnimating) || changed) {
        mBlurMode = pixelRow.blurMode;
        mLastBitmapUpdate = now;
        mNeedsBitmapRefresh = true;
        if (sizeChanged) {
            mBitmapSize = pixelRow.bitmapSize;
            GBitmap* bitmap = new GBitmap(mBitmapSize, mBitmapSize, false, GBitmap::Luminance);
            std::fill(bitmap->getWritableBits(), bitmap->getWritableBits() + bitmap->getLevelBytes(0), U8(0));
            // The texture owns its bitmap: the old mask goes with the old texture.
            mTexture = TextureHandle(TextureManager::registerTexture(nullptr, bitmap, KeepBitmapTexture, false));
            mBitmap = bitmap;
        }
    }
    return true;
}

// One bit per pixel, 32 to a word: a 64 x 64 mask takes 4096 / 32 = 128 words. All bits start
// clear, so nothing of the previous shadow remains.
void Shadow::beginRenderToBitmap() {
    const U32 words = mBitmapSize * mBitmapSize / 32;
    gShadowBits.assign(words, 0u);
}

// Draws the shape's current detail into the bit buffer, so that detail has to be chosen beforehand
// and beginRenderToBitmap() must have sized the buffer for this mask.
void Shadow::renderToBitmap(TSShapeInstance* shapeInstance, const MatrixF& objectToWorld, const Point3F& p,
                            const Point3F& scale) {
    if (!shapeInstance || mBitmapSize == 0 || mRadius <= 0.0f || gShadowBits.size() * 32 < mBitmapSize * mBitmapSize)
        return;
    // Pixels per world unit. A 64 pixel mask and a radius of 2 give 16, so a point 1 unit from p
    // along light x lands in column 32 + 16 = 48.
    const F32 f = F32(mBitmapSize) / (2.0f * mRadius);
    MatrixF m = mWorldToLight * objectToWorld;
    m.scale(scale);
    Point3F origin;
    mWorldToLight.mulP(p, &origin);
    F32* e = m;
    for (U32 row = 0; row < 3; ++row) {
        for (U32 col = 0; col < 3; ++col)
            e[row * 4 + col] *= f;
        // Moves the origin to p, then shifts x and z to the middle of the mask. Row 1 is the depth
        // along the light and needs no centring.
        const F32 t = (e[row * 4 + 3] - (&origin.x)[row]) * f;
        e[row * 4 + 3] = row == 1 ? t : t + F32(mBitmapSize / 2);
    }
    shapeInstance->animate();
    shapeInstance->renderShadow(shapeInstance->getCurrentDetail(), m, S32(mBitmapSize), gShadowBits.data());
}

void Shadow::endRenderToBitmap() {
    if (!mBitmap || gShadowBits.size() * 32 < mBitmapSize * mBitmapSize)
        return;
    U32* image = reinterpret_cast<U32*>(mBitmap->getWritableBits());
    // Mode 1 widens the bits to bytes with the _3 variant, any other mode with the plain one. The
    // bytes are written as 32-bit words, so the mask's width must be a multiple of 4.
    if (mBlurMode == 1)
        BitRender::bitTo8Bit_3(gShadowBits.data(), image, S32(mBitmapSize));
    else
        BitRender::bitTo8Bit(gShadowBits.data(), image, S32(mBitmapSize));
    mTexture.refresh();
}

// The pointer holds only until the next beginRenderToBitmap(), which may reallocate the buffer.
const U32* Shadow::getShadowBits() {
    return gShadowBits.data();
}

void Shadow::render() {
    if (mPartition.empty())
        return;
    // Saved here and put back below: blend, colour, depth test, and the switches this turns.
    zuvedPushAttrib(GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT);
    const bool wasLit = zuvedIsEnabled(GL_LIGHTING), wasTextured = zuvedIsEnabled(GL_TEXTURE_2D);
    const U32 units = gGLState.suppARBMultitexture ? gGLState.maxARBMultitexture : 1;
    // The extra texture units are switched off because whatever they still hold would be mixed
    // into the shadow.
    for (U32 unit = 1; unit < units; ++unit) {
        zuvedActiveTextureARB(GL_TEXTURE0_ARB + unit);
        zuvedDisable(GL_TEXTURE_2D);
    }
    zuvedActiveTextureARB(GL_TEXTURE0_ARB);
    zuvedDisable(GL_LIGHTING);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    // The partition's vertices are in light space, so this matrix takes them back to the world.
    dglMultMatrix(&mLightToWorld);

    zuvedEnable(GL_TEXTURE_2D);
    zuvedDisable(GL_TEXTURE_GEN_S);
    zuvedDisable(GL_TEXTURE_GEN_T);
    zuvedEnable(GL_BLEND);
    // Keeps 1 - source of what is on screen: a full mask pixel with a vertex colour of 0.3 leaves
    // 70 percent, and a black one changes nothing. No depth is written, so the shadow cannot hide
    // what is drawn later.
    zuvedBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
    zuvedDepthMask(GL_FALSE);
    zuvedEnable(GL_DEPTH_TEST);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const U32 name =
        mBitmap ? mTexture.getGLName() : (smGenericShadowTexture ? smGenericShadowTexture->getGLName() : 0u);
    zuvedBindTexture(GL_TEXTURE_2D, name);

    const F32 fade = TSMesh::getOverrideFade();
    // While an override fade below 1 is in force, one even grey replaces the colours that vary
    // with depth.
    const bool vertexColours = fade >= 1.0f;
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedVertexPointer(3, GL_FLOAT, sizeof(Point3F), mPartitionVerts.address());
    zuvedEnableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedTexCoordPointer(2, GL_FLOAT, sizeof(Point2F), mPartitionTexCoords.address());
    if (vertexColours) {
        zuvedEnableClientState(GL_COLOR_ARRAY);
        zuvedColorPointer(4, GL_FLOAT, sizeof(Point4F), mPartitionColors.address());
    } else {
        zuvedDisableClientState(GL_COLOR_ARRAY);
        zuvedColor4f(fade, fade, fade, fade);
    }
    zuvedDisableClientState(GL_NORMAL_ARRAY);
    zuvedEnable(GL_POLYGON_OFFSET_FILL);
    // The polygons lie exactly on the receivers' surfaces; pulling them towards the viewer keeps
    // the two from flickering through each other.
    zuvedPolygonOffset(-2.0f, -2.0f);
    const bool lock = gGLState.suppLockedArrays;
    if (lock)
        zuvedLockArraysEXT(0, GLsizei(mPartitionVerts.size()));
    for (const DepthSortList::Poly& poly : mPartition)
        zuvedDrawArrays(GL_POLYGON, GLint(poly.vertexStart), GLsizei(poly.vertexCount));
    if (lock)
        zuvedUnlockArraysEXT();
    zuvedDisable(GL_POLYGON_OFFSET_FILL);
    zuvedDisableClientState(GL_VERTEX_ARRAY);
    zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedDisableClientState(GL_COLOR_ARRAY);

    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
    zuvedDepthMask(GL_TRUE);
    if (!wasTextured)
        zuvedDisable(GL_TEXTURE_2D);
    if (wasLit)
        zuvedEnable(GL_LIGHTING);
    zuvedPopAttrib();
}

// Makes a round spot that is 180 at the centre and falls with the squared distance to 0 at the
// rim. For size 32 the pixel at (24, 16) has d = 64 / 256 = 0.25 and gets 135. A size of 0 or less
// yields null.
GBitmap* Shadow::generateGenericShadowBitmap(S32 size) {
    if (size <= 0)
        return nullptr;
    auto* bitmap = new GBitmap(U32(size), U32(size), false, GBitmap::Luminance);
    const S32 g = size / 2;
    // At size 1 the half size is 0, so 1 stands in as the divisor and the single pixel gets 180.
    const F32 g2 = g > 0 ? F32(g * g) : 1.0f;
    for (S32 j = 0; j < size; ++j)
        for (S32 i = 0; i < size; ++i) {
            const F32 d = F32((i - g) * (i - g) + (j - g) * (j - g)) / g2;
            *bitmap->getAddress(i, j) = d > 0.99f ? U8(0) : U8(180.0f * (1.0f - d));
        }
    return bitmap;
}
