// Making an interior drawable once (materials, light maps, environment maps, lighting textures,
// detail maps) and the small per-draw services: the fog planes, vertex colours from the light
// maps, the fog-coordinate switch and dropping collision data.
#include "interior/interior.h"
#include "interior/interiorRender.h"

#include "core/stringTable.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "gfx/materialList.h"
#include "gfx/materialPropertyMap.h"
#include "interior/constructorSimpleMesh.h"
#include "interior/interiorLMManager.h"
#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"
#include "sim/sim.h"
#include "ts/tsMaterialList.h"

#include <cmath>
#include <cstring>

namespace {

// Materials that mark volumes and carry no texture; compared with case.
bool isSpecialMaterial(const char* name) {
    static const char* const special[] = {"NULL", "ORIGIN", "TRIGGER", "FORCEFIELD"};
    if (!name)
        return false;
    for (const char* s : special)
        if (std::strcmp(name, s) == 0)
            return true;
    return false;
}

} // namespace

// Succeeds at once when the work is already done. A false return leaves mRenderPrepared unset, so
// a later call goes through the loading again; the steps after the material check run only once
// the interior's own materials are all there.
bool Interior::prepForRendering(const char* path) {
    if (mRenderPrepared)
        return true;
    if (!mMaterialList)
        return false;

    // The special materials are passed over rather than taken out of the list, so every other
    // user of the list keeps seeing their names.
    mMaterialList->setTextureType(InteriorMipTexture);
    mMaterialList->setClampToEdge(false);
    bool loaded = true;
    for (U32 i = 0; i < mMaterialList->size(); ++i) {
        const char* name = mMaterialList->getMaterialName(i);
        if (!name || !*name || isSpecialMaterial(name))
            continue;
        mMaterialList->load(i, path);
        // A failed material does not stop the loop: the rest are still loaded, and the failure is
        // reported after the static meshes have had their turn. Failures among the mesh materials
        // do not count.
        if (!mMaterialList->getMaterial(i))
            loaded = false;
    }

    for (ConstructorSimpleMesh* mesh : mStaticMeshes) {
        if (!mesh->materialList)
            continue;
        mesh->registerTextures();
        for (U32 i = 0; i < mesh->materialList->getMaterialCount(); ++i)
            if (!mesh->getEmbeddedTexture(i))
                mesh->materialList->load(i, path);
    }

    if (!loaded)
        return false;

    // Placed after the last early return, so that repeated failed attempts do not register the
    // same interior with the light-map manager again.
    gInteriorLMManager.addInterior(mLMHandle, mLightMaps.size(), this);

    MaterialPropertyMap* map = nullptr;
    Sim::findObject("MaterialPropertyMap", map);
    // The interior owns these handles. They are freed before the array is resized and refilled,
    // because the loop below overwrites each slot with null first.
    for (TextureHandle* handle : mEnvironmentMaps)
        delete handle;
    const U32 count = mMaterialList->size();
    mEnvironmentMaps.setSize(count);
    mEnvironmentFactors.setSize(count);
    mEnvironmentMapCount = 0;
    // Both arrays run parallel to the material list, so a surface's textureIndex selects its map
    // and factor directly. A material without a property entry or a map name keeps a null handle
    // and the factor 1.
    for (U32 i = 0; i < count; ++i) {
        mEnvironmentFactors[i] = 1.0f;
        mEnvironmentMaps[i] = nullptr;
        const char* name = mMaterialList->getMaterialName(i);
        const MaterialPropertyMap::MapEntry* entry = map && name ? map->getMapEntry(name) : nullptr;
        if (!entry || !entry->environMapName)
            continue;
        mEnvironmentMaps[i] = new TextureHandle(entry->environMapName, HeldTexture, false);
        mEnvironmentFactors[i] = entry->environMapFactor;
        // The handle is stored even if its texture did not load, but only loaded ones are counted;
        // setEnvironmentSurfaces skips its whole search when the count is 0.
        if (*mEnvironmentMaps[i])
            mEnvironmentMapCount++;
    }

    delete mWhiteTexture;
    delete mWhiteNoAlphaTexture;
    delete mLightFalloffTexture;
    mWhiteTexture = new TextureHandle("common/lighting/whiteAlpha255", HeldTexture, false);
    mWhiteNoAlphaTexture = new TextureHandle("common/lighting/whiteNoAlpha", HeldTexture, false);
    mLightFalloffTexture = new TextureHandle("common/lighting/lightFalloffMono", PlainTexture, true);

    mRenderPrepared = true;
    setupAveTexGenLength();
    mDetailMapping.lkInitDetailMapping(mMaterialList);
    return true;
}

// Averages texels per object-space unit along S. A planeS of (0.25, 0, 0) moves the coordinate by
// 0.25 per unit, which on a texture 256 wide is 64 texels. Surfaces whose material index is out of
// range add 0 but still count in the divisor. It reads texture widths, so the materials have to be
// loaded first.
void Interior::setupAveTexGenLength() {
    F32 sum = 0.0f;
    for (const Surface& surface : mSurfaces) {
        const PlaneF& s = mTexGenEQs[surface.texGenIndex].planeS;
        const F32 length = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
        const U32 width = mMaterialList && surface.textureIndex < mMaterialList->size()
                              ? mMaterialList->getMaterial(surface.textureIndex).getWidth()
                              : 0;
        sum += length * F32(width);
    }
    mAveTexGenLength = sum / F32(mSurfaces.size());
}

void Interior::setupActivePolyList(ZoneVisDeterminer&, SceneState*, const Point3F& osCamPoint,
                                   const Point3F& osFallbackDir, const Point3F& osUp, F32 worldZ,
                                   const Point3F& scale) {
    Point3F nearest;
    for (U32 axis = 0; axis < 3; ++axis) {
        const F32 c = osCamPoint[axis];
        // Clamping the camera to the box axis by axis gives the box point nearest to it; a camera
        // inside the box yields itself.
        nearest[axis] = c <= mBoundingBox.min[axis]   ? mBoundingBox.min[axis]
                        : c >= mBoundingBox.max[axis] ? mBoundingBox.max[axis]
                                                      : c;
    }
    Point3F v = nearest - osCamPoint;
    v.x *= scale.x, v.y *= scale.y, v.z *= scale.z;
    const F32 dist = v.len();
    // With the camera inside or on the box there is no direction towards it, and normalizing a
    // zero vector would give nothing usable, so the caller's fallback direction is taken.
    Point3F n = dist != 0.0f ? v : osFallbackDir;
    n.normalize();
    const F32 d = -mDot(n, nearest);
    n.x /= scale.x, n.y /= scale.y, n.z /= scale.z;

    F32 visible = 0.0f, k0 = 0.0f, k1 = 0.0f, k2 = 0.0f;
    if (gClientSceneGraph) {
        visible = gClientSceneGraph->getVisibleDistanceMod();
        gClientSceneGraph->getFogCoordData(k0, k1, k2);
    }
    mFogDistancePlane[0] = -n.x * k0;
    mFogDistancePlane[1] = -n.y * k0;
    mFogDistancePlane[2] = -n.z * k0;
    // At scale 1 the plane evaluates to (visible - distance along n from the camera) * k0. With
    // the camera at x = 0, the box starting at x = 10, visible 100 and k0 0.01, dist is 10 and d
    // is -10, so the constant is 1.0; a point at x = 10 gets 0.9 and one at x = 50 gets 0.5.
    mFogDistancePlane[3] = (visible - dist - d) * k0;
    mFogHeightPlane[0] = osUp.x * k2;
    mFogHeightPlane[1] = osUp.y * k2;
    mFogHeightPlane[2] = osUp.z * k2;
    // Evaluated at a point p this is (osUp dot p + worldZ - k1) * k2. Without a client scene graph
    // k0, k1 and k2 stay 0 and both planes are all zero.
    mFogHeightPlane[3] = (worldZ - k1) * k2;

    // The surfaces that the second pass reflects the environment in: those whose material has a
    // loaded environment map.
    InteriorRender::setEnvironmentSurfaces(*this);
}

// Colours are stored per winding entry, not per point, so a point shared by two surfaces gets a
// colour from each one's light map. Both vectors must be given even without an alarm state, when
// the alarm one is emptied.
void Interior::rebuildVertexColors(U32 instanceHandle, Vector<ColorI>* normalColors, Vector<ColorI>* alarmColors) {
    normalColors->setSize(mWindings.size());
    if (mHasAlarmState)
        alarmColors->setSize(mWindings.size());
    else
        alarmColors->setSize(0);
    ColorI white(255, 255, 255, 255);
    for (U32 k = 0; k < normalColors->size(); ++k)
        (*normalColors)[k] = white;
    for (U32 k = 0; k < alarmColors->size(); ++k)
        (*alarmColors)[k] = white;

    // A texel is looked up clamped into its bitmap; a surface without a bitmap stays white.
    auto lookup = [](const GBitmap* bitmap, const TexGenPlanes& gen, const Point3F& p) {
        ColorI colour(255, 255, 255, 255);
        if (!bitmap)
            return colour;
        const F32 w = F32(bitmap->getWidth() ? bitmap->getWidth() : 1);
        const F32 h = F32(bitmap->getHeight() ? bitmap->getHeight() : 1);
        const F32 fx = std::floor((mDot(gen.planeS, p) + gen.planeS.d) * w);
        const F32 fy = std::floor((mDot(gen.planeT, p) + gen.planeT.d) * h);
        const U32 maxX = bitmap->getWidth() ? bitmap->getWidth() - 1 : 0;
        const U32 maxY = bitmap->getHeight() ? bitmap->getHeight() - 1 : 0;
        // The clamp comes before the conversion, since turning a negative or too large float into
        // U32 is undefined; the negated test also sends NaN to 0. For a width of 128, coordinate
        // 0.5 gives texel 64, 1.0 gives 128 and is held at 127, and -0.1 gives 0.
        const U32 x = !(fx > 0.0f) ? 0 : (fx >= F32(maxX) ? maxX : U32(fx));
        const U32 y = !(fy > 0.0f) ? 0 : (fy >= F32(maxY) ? maxY : U32(fy));
        bitmap->getColor(x, y, colour);
        // The bitmap supplies only red, green and blue; vertex colours stay opaque.
        colour.alpha = 255;
        return colour;
    };

    if (mLMHandle == NoLMHandle)
        return; // not registered with the light-map manager: nothing to look up
    for (U32 i = 0; i < mSurfaces.size(); ++i) {
        const Surface& surface = mSurfaces[i];
        const GBitmap* normal = gInteriorLMManager.getBitmap(mLMHandle, instanceHandle, mNormalLMapIndices[i]);
        const GBitmap* alarm =
            mHasAlarmState ? gInteriorLMManager.getBitmap(mLMHandle, instanceHandle, mAlarmLMapIndices[i]) : nullptr;
        for (U32 k = surface.windingStart; k < surface.windingStart + surface.windingCount; ++k) {
            const Point3F& p = mPoints[mWindings[k]].point;
            (*normalColors)[k] = lookup(normal, mLMTexGenEQs[i], p);
            if (mHasAlarmState)
                (*alarmColors)[k] = lookup(alarm, mLMTexGenEQs[i], p);
        }
    }
}

// With the constant below false, the result is false whatever smUseTexturedFog holds.
bool Interior::useFogCoord() {
    // The GL emulation offers no fog coordinates.
    const bool supportsFogCoord = false;
    return supportsFogCoord && !smUseTexturedFog;
}

void Interior::purgeLODData() {
    mConvexHulls.setSize(0);
    mHullIndices.setSize(0);
    mHullFeatureOffsets.setSize(0);
    mHullSurfaceIndices.setSize(0);
    mHullBinIndices.setSize(0);
    mHullFeatureStrings.setSize(0);
    // The bins stay in place but are reset, so that none keeps values that belonged to the lists
    // just emptied.
    for (HullBin& bin : mHullBins)
        bin = HullBin{0, 0};
}
