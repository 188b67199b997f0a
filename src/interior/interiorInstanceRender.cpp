// The placed interior's side of drawing: the detail-level choice, the render images of the scene
// traversal, animated light maps recomposed into their textures, and the light maps read again
// from the file for the light-map manager.
#include "interior/interiorInstance.h"

#include "console/console.h"
#include "console/loadBoundary.h"
#include "core/pendingNames.h"
#include "core/stream.h"
#include "game/mission/missionMarker.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "gfx/glState.h"
#include "gfx/materialList.h"
#include "gfx/zuvEd.h"
#include "interior/interior.h"
#include "interior/interiorLMManager.h"
#include "interior/interiorLightingCache.h"
#include "interior/interiorRender.h"
#include "interior/interiorSubObject.h"
#include "interior/interiorZones.h"
#include "interior/itrReader.h"
#include "light/lightManager.h"
#include "platform/frameAllocator.h"
#include "platform/platformTime.h"
#include "platform/profiler.h"
#include "scene/lightInfo.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

extern bool gOpenGLDisableARBMT;
extern ColorF gInteriorFogColor;

namespace {

// A list number of 0 is what renderObject takes as not compiled yet, so it is reset along with the
// deletion.
void dropLists(InteriorInstance::DetailInstance& instance) {
    for (U32& list : instance.zoneDisplayLists)
        if (list != 0) {
            zuvedDeleteLists(list, 1);
            list = 0;
        }
}

// The object-space camera of the render placement: world-to-object, divided by the scale.
Point3F objectSpacePoint(const MatrixF& renderWorldToObj, const Point3F& scale, const Point3F& world) {
    Point3F p;
    renderWorldToObj.mulP(world, &p);
    p.convolveInverse(scale);
    return p;
}

// Half-open on each axis: a point on the min face is inside, one on the max face is not.
bool insideBox(const Box3F& box, const Point3F& p) {
    return p.x >= box.min.x && p.x < box.max.x && p.y >= box.min.y && p.y < box.max.y && p.z >= box.min.z &&
           p.z < box.max.z;
}

} // namespace

void InteriorInstance::dropDisplayLists() {
    for (DetailInstance& instance : mDetailInstances)
        dropLists(instance);
}

// Picks the level by the building's estimated size on screen, where 0 is the finest and the last
// the coarsest. A single level, a valid forced level or a camera inside the box settles it before
// measuring.
U32 InteriorInstance::calcDetailLevel(SceneState* state, const Point3F& cameraPosition) {
    smDetailModification = std::clamp(smDetailModification, 0.3f, 1.0f);
    const U32 levels = getNumDetailLevels();
    if (levels <= 1)
        return 0;
    if (mForcedDetailLevel >= 0 && U32(mForcedDetailLevel) < levels)
        return U32(mForcedDetailLevel);

    const Point3F osCamera = objectSpacePoint(getRenderWorldTransform(), mObjScale, cameraPosition);
    if (insideBox(mObjBox, osCamera))
        return 0;

    bool any = false;
    RectI viewport;
    // The extremes start the wrong way round so that the first rendered zone replaces them all.
    F64 left = 1.0e10, right = -1.0e10, bottom = 1.0e10, top = -1.0e10;
    for (const SceneObjectRef* ref = getZoneRefHead(); ref; ref = ref->nextInObj) {
        if (ref->zone >= state->getZoneCount() || !state->getZoneState(ref->zone).render)
            continue;
        const SceneState::ZoneState& zs = state->getZoneState(ref->zone);
        if (!any) {
            viewport = zs.viewport;
        } else {
            const S32 x0 = std::min(viewport.point.x, zs.viewport.point.x);
            const S32 y0 = std::min(viewport.point.y, zs.viewport.point.y);
            const S32 x1 = std::max(viewport.point.x + viewport.extent.x, zs.viewport.point.x + zs.viewport.extent.x);
            const S32 y1 = std::max(viewport.point.y + viewport.extent.y, zs.viewport.point.y + zs.viewport.extent.y);
            viewport.set(x0, y0, x1 - x0, y1 - y0);
        }
        any = true;
        left = std::min(left, zs.frustum[0]);
        right = std::max(right, zs.frustum[1]);
        bottom = std::min(bottom, zs.frustum[2]);
        top = std::max(top, zs.frustum[3]);
    }
    // Seen through no zone there is nothing to measure: the coarsest level.
    if (!any || right <= left)
        return levels - 1;
    // The pixels one unit covers at distance one. A viewport 800 wide with a near plane of 0.1 and
    // a frustum 0.2 wide gives 400, so a sphere of radius 20 at distance 50 measures 160 before
    // the scale and smDetailModification are applied.
    const F64 pixelScale = F64(viewport.extent.x) * state->getNearPlane() / (right - left);
    const Interior* coarsest = getDetailLevel(levels - 1);
    const F32 distance = (osCamera - coarsest->mBoundingSphere.center).len();
    const F32 largest = std::max(std::fabs(mObjScale.x), std::max(std::fabs(mObjScale.y), std::fabs(mObjScale.z)));
    const F32 size =
        distance > 0.0f ? F32(pixelScale * coarsest->mBoundingSphere.radius / distance) * largest * smDetailModification
                        : 1.0e10f;
    // The first level whose threshold lies under the size wins, so the levels are expected with
    // falling mMinPixels. With thresholds 300, 100 and 0, a size of 160 picks level 1. The last
    // level is not tested; it takes whatever is left.
    for (U32 i = 0; i + 1 < levels; ++i)
        if (F32(getDetailLevel(i)->mMinPixels) < size)
            return i;
    return levels - 1;
}

bool InteriorInstance::prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) {
    PROFILE_SCOPE(InteriorPrepRenderImage);
    // The same state and key are answered only once, so a building reached through several zones
    // is queued a single time.
    if (isLastState(state, stateKey) || getNumDetailLevels() == 0)
        return false;
    setLastState(state, stateKey);

    U32 baseZone = 0;
    if (startZone != 0xFFFFFFFF) {
        baseZone = startZone - mZoneRangeStart + 1;
    } else {
        const U32 zone = getPointZone(state->getCameraPosition());
        baseZone = zone != 0 ? zone - mZoneRangeStart + 1 : 0;
    }
    if (!modifyBaseState) {
        if (!state->isObjectRendered(this))
            return false;
    } else if (mShowTerrainInside) {
        state->enableTerrainOverride();
    }

    const U32 detail = startZone == 0xFFFFFFFF ? calcDetailLevel(state, state->getCameraPosition()) : 0;

    if (!Interior::smUseVertexLighting) {
        const U32 now = smVirtualClock();
        // Unsigned subtraction stays right when the clock wraps: 5 minus 4294967290 is 11.
        const U32 elapsed = now - mLightUpdatedTime;
        // Short gaps are not lost: mLightUpdatedTime moves only when the lights do, so the next
        // elapsed time includes them.
        if (S64(elapsed) > S64(smLightUpdatePeriod)) {
            mLightUpdatedTime = now;
            updateAllLights(elapsed);
        }
    }

    // When the building stands in several scene zones, the first rendered one stands for the
    // outside, and multipleOutside tells the level that more than one is in view.
    U32 outsideZone = getCurrZone(0);
    bool multipleOutside = false;
    if (getNumCurrZones() > 1) {
        U32 rendered = 0;
        for (const SceneObjectRef* ref = getZoneRefHead(); ref; ref = ref->nextInObj) {
            if (ref->zone >= state->getZoneCount() || !state->getZoneState(ref->zone).render)
                continue;
            if (rendered++ == 0)
                outsideZone = ref->zone;
        }
        multipleOutside = rendered > 1;
    }

    // Level 0 is prepared whatever level is drawn, because the zones registered with the scene are
    // those of level 0.
    const bool result =
        getDetailLevel(0)->prepRender(state, S32(outsideZone), S32(baseZone), mZoneRangeStart, getRenderTransform(),
                                      mObjScale, modifyBaseState, multipleOutside, state->isFlipCull());

    auto* image = new InteriorRenderImage;
    image->object = this;
    image->textureSortKey = mInteriorFileHash;
    image->detailLevel = detail;
    image->baseZone = baseZone;
    state->insertRenderImage(image);

    const Point3F osCamera = objectSpacePoint(getRenderWorldTransform(), mObjScale, state->getCameraPosition());
    // Run twice: sub-objects that ignore the detail choice are taken from level 0, the dependent
    // ones from the level chosen, so neither kind is queued from both lists.
    auto queueClones = [&](U32 level, bool dependant) {
        if (level >= mInteriorSubObjects.size())
            return;
        for (InteriorSubObject* sub : mInteriorSubObjects[level]) {
            if (sub->renderDetailDependant() != dependant)
                continue;
            const U32 zone = sub->getZone() == 0 ? getCurrZone(0) : mZoneRangeStart + sub->getZone() - 1;
            // A sub-object in interior zone 0 belongs to the scene zone the building stands in. It
            // is also drawn when modifyBaseState is set, even if that zone is not rendered.
            const bool drawn = (modifyBaseState && sub->getZone() == 0) ||
                               (zone < state->getZoneCount() && state->getZoneState(zone).render);
            if (!drawn)
                continue;
            if (SceneRenderImage* subImage = sub->getRenderImage(state, osCamera)) {
                if (auto* interiorImage = dynamic_cast<InteriorRenderImage*>(subImage))
                    interiorImage->detailLevel = dependant ? detail : 0;
                state->insertRenderImage(subImage);
            }
        }
    };
    queueClones(0, false);
    queueClones(detail, true);
    return result;
}

// The instance's first zone that the state renders, else its first zone.
static U32 parentZoneOf(const SceneObject& object, SceneState* state) {
    if (object.getNumCurrZones() > 1)
        for (const SceneObjectRef* ref = object.getZoneRefHead(); ref; ref = ref->nextInObj)
            if (ref->zone < state->getZoneCount() && state->getZoneState(ref->zone).render)
                return ref->zone;
    return object.getCurrZone(0);
}

void InteriorInstance::renderObject(SceneState* state, SceneRenderImage* sceneImage) {
    if (gEditingMission && isHidden())
        return;
    auto* image = dynamic_cast<InteriorRenderImage*>(sceneImage);
    // The image was queued earlier, so its level is checked again against both the loaded levels
    // and the per-level draw state before either is indexed.
    if (!image || !isLoaded() || image->detailLevel >= getNumDetailLevels() ||
        image->detailLevel >= mDetailInstances.size())
        return;
    PROFILE_SCOPE(InteriorRenderObject);
    // Frame memory taken from here on is released at the end of the method by putting this mark
    // back, so nothing allocated in between may be kept.
    const U32 frameMark = FrameAllocator::getWaterMark();
    const U32 detail = image->detailLevel;
    Interior* interior = getDetailLevel(detail);
    DetailInstance& instance = mDetailInstances[detail];
    LightManager* lights =
        gClientSceneGraph ? dynamic_cast<LightManager*>(gClientSceneGraph->getLightManager()) : nullptr;

    Point3F osCamPoint, osCamDir, osUp(0, 0, 1);
    U32 parentZone = 0, zoneOffset = 0;
    {
        PROFILE_SCOPE(IRO_GetZones);
        osCamPoint = objectSpacePoint(getRenderWorldTransform(), mObjScale, state->getCameraPosition());
        // The inverse of the modelview is the camera's placement in the world, whose column 1 is
        // the viewing direction in the engine's y-forward convention.
        MatrixF camera = state->getModelview();
        camera.inverse();
        camera.getColumn(1, &osCamDir);
        getRenderWorldTransform().mulV(osCamDir);
        // Directions are multiplied by the scale where points are divided by it: for a direction n
        // and an interior point p, n dot (scale times p) equals (scale times n) dot p, so depths
        // order as they do in the world.
        osCamDir.convolve(mObjScale);
        osCamDir.normalize();
        getRenderWorldTransform().mulV(osUp);
        osUp.convolve(mObjScale);
        parentZone = parentZoneOf(*this, state);
        zoneOffset = mZoneRangeStart != 0xFFFFFFFF ? mZoneRangeStart : 0;
    }

    ZoneVisDeterminer determiner;
    {
        PROFILE_SCOPE(IRO_ComputeActivePolys);
        // Level 0's zones are the ones the scene traversal has already judged, so its result is
        // read back. A coarser level has zones the scene does not know; it is prepared here by
        // prepTempRender, and the determiner reads the rectangles instead.
        if (detail == 0) {
            determiner.runFromState(state, zoneOffset, parentZone);
        } else {
            interior->prepTempRender(state, S32(getCurrZone(0)), 0, getRenderTransform(), mObjScale,
                                     state->isFlipCull());
            determiner.runFromRects(state, zoneOffset, parentZone);
        }
        interior->setupActivePolyList(determiner, state, osCamPoint, osCamDir, osUp, getRenderPosition().z, mObjScale);
        // The surfaces of the zones seen, for the debug views that walk them.
        static Vector<U16> active;
        // The storage outlives this call because its address is handed to InteriorRender; the
        // contents hold until the next building drawn refills the list. A surface listed by two
        // visible zones is entered twice.
        active.clear();
        for (U32 z = 0; z < interior->getNumZones(); ++z) {
            if (!determiner.isZoneVisible(z))
                continue;
            const Interior::Zone& zone = interior->mZones[z];
            for (U32 i = zone.surfaceStart; i < U32(zone.surfaceStart) + zone.surfaceCount; ++i)
                if (i < interior->mZoneSurfaces.size())
                    active.push_back(interior->mZoneSurfaces[i]);
        }
        InteriorRender::setActiveSurfaces(active.address(), active.size());
    }

    // The light maps go to GL the first time this level is drawn, before any list binds them.
    if (!instance.lightMapsDownloaded && interior->getLMHandle() != Interior::NoLMHandle) {
        gInteriorLMManager.downloadGLTextures(interior->getLMHandle());
        instance.lightMapsDownloaded = true;
    }

    {
        PROFILE_SCOPE(IRO_UpdateAnimatedLights);
        // Comes after the download, so that the textures exist, and before the drawing that uses
        // them. A level that is not drawn keeps its surfaceChanged flags and catches up when it is
        // drawn next.
        if (!Interior::smUseVertexLighting && detail < mLightInfo.size() && mLMHandle != InteriorLMManager::BadHandle &&
            interior->getLMHandle() != Interior::NoLMHandle)
            downloadLightmaps(state, interior, mLightInfo[detail]);
    }

    RectI viewport;
    {
        PROFILE_SCOPE(IRO_RenderSolids);
        if (mUseGLLighting && lights)
            lights->lkSetupLights(this);

        // Saved because the projection set below can change the viewport and the matrices; all are
        // put back at the end, after the dynamic lights and static meshes have been drawn under
        // the same placement.
        dglGetViewport(&viewport);
        zuvedMatrixMode(GL_PROJECTION);
        zuvedPushMatrix();
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedPushMatrix();
        dglMultMatrix(&getRenderTransform());
        zuvedScalef(mObjScale.x, mObjScale.y, mObjScale.z);

        // Far away and small on screen: the reduced textures.
        const Box3F& box = getRenderWorldBox();
        const Point3F& eye = state->getCameraPosition();
        Point3F nearest;
        // Clamping the eye to the box gives the box's nearest point. Inside the box the distance
        // is 0, and the full textures stay.
        for (U32 axis = 0; axis < 3; ++axis)
            nearest[axis] = std::clamp(eye[axis], box.min[axis], box.max[axis]);
        const F32 distance = (nearest - eye).len();
        if (distance != 0.0f && interior->mAveTexGenLength > 0.0f &&
            dglProjectRadius(distance, 1.0f / interior->mAveTexGenLength) < 0.0625f)
            TextureManager::smUseSmallTextures = true;

        interior->setupFog(state);
        interior->setOSCamPosition(osCamPoint);
        // The base zone goes back to scene numbering here, so 3 with a range start of 20 becomes
        // 22. From the outside, or past the zones the state knows, the projection of the object as
        // a whole serves.
        if (image->baseZone != 0 && image->baseZone + mZoneRangeStart - 1 < state->getZoneCount())
            state->setupZoneProjection(image->baseZone + mZoneRangeStart - 1);
        else
            state->setupObjectProjection(this);
        zuvedMatrixMode(GL_MODELVIEW);
        gInteriorFogColor = state->getFogColor();

        MaterialList* materials = getMaterialMap(detail);
        // Compiled lists have the alarm look, the texture size and the materials built in, so a
        // change in one of them drops this level's lists. The new values are recorded, or the
        // lists would be dropped on every draw.
        if (instance.alarmState != mAlarmState || instance.smallTextures != TextureManager::smUseSmallTextures ||
            instance.materials != materials) {
            instance.alarmState = mAlarmState;
            instance.smallTextures = TextureManager::smUseSmallTextures;
            instance.materials = materials;
            dropLists(instance);
        }

        const Vector<ColorI>* normalColours =
            detail < mVertexColorsNormal.size() ? mVertexColorsNormal[detail] : nullptr;
        const Vector<ColorI>* alarmColours = detail < mVertexColorsAlarm.size() ? mVertexColorsAlarm[detail] : nullptr;
        interior->renderPrepList();
        for (U32 z = 0; z < interior->getNumZones() && z < instance.zoneDisplayLists.size(); ++z) {
            if (!determiner.isZoneVisible(z))
                continue;
            U32& list = instance.zoneDisplayLists[z];
            // A zone is compiled the first time it is seen and replayed afterwards. GL_COMPILE
            // only records, so the call below is needed on the first draw as well. Animated light
            // maps need no new list, since updateLightMap writes into the existing texture object.
            if (list == 0) {
                list = zuvedGenLists(1);
                zuvedNewList(list, GL_COMPILE);
                interior->render(z, mAlarmState, materials, mLMHandle, normalColours, alarmColours);
                zuvedEndList();
            }
            zuvedCallList(list);
        }
        interior->renderPostList();
        interior->clearFog();

        if (mUseGLLighting && lights)
            lights->lkResetLights();
    }

    {
        PROFILE_SCOPE(IRO_RenderDynamicLights);
        if (smRenderDynamicLights && lights)
            renderDynamicLights(*lights, interior, detail);
    }

    {
        PROFILE_SCOPE(IRO_RenderStaticMeshes);
        if (!mUseGLLighting && Interior::smRenderMode == 0)
            interior->renderStaticMeshes(this, mLMHandle);
    }

    zuvedDisable(GL_BLEND);
    const bool multitexture = gGLState.suppARBMultitexture && !gOpenGLDisableARBMT;
    // Runs downwards so that texture unit 0 is the active one when the loop ends.
    for (S32 u = multitexture ? 1 : 0; u >= 0; --u) {
        zuvedActiveTextureARB(GLenum(GL_TEXTURE0_ARB + u));
        zuvedDisable(GL_TEXTURE_2D);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    }
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    dglSetViewport(viewport);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();

    FrameAllocator::setWaterMark(frameMark);
    // The flag is shared by all drawing, so it must not stay set for the objects drawn after this
    // one.
    TextureManager::smUseSmallTextures = false;
}

// The point lights that reach the building, each over the surfaces it lights (kept between
// frames per instance and light).
void InteriorInstance::renderDynamicLights(LightManager& lights, Interior* interior, U32 detail) {
    static LightInfoList best;
    best.clear();
    lights.lkSetupLights(this, getRenderWorldBox(), 32);
    lights.lkGetBestLights(best);
    const MatrixF& worldToObject = getRenderWorldTransform();
    for (::LightInfo* light : best) {
        if (!light || light->mType != ::LightInfo::Point)
            continue;
        Point3F centre;
        worldToObject.mulP(light->mPosition, &centre);
        centre.convolveInverse(mObjScale);
        const Point3F reach(light->mRadius, light->mRadius, light->mRadius);
        const Box3F lightBox(centre - reach, centre + reach);
        if (!lightBox.isOverlapped(mObjBox))
            continue;

        lkInteriorDynamicLightingCache::data& entry =
            lkInteriorDynamicLightingCache::lkFindCacheEntry(getId(), detail, worldToObject, mObjScale, *light);
        if (!(entry.valid && entry.lightStamp == light->mChangeStamp && light->mAllowDynamicLightingCache)) {
            entry.valid = true;
            entry.lightStamp = light->mChangeStamp;
            entry.surfaces.clear();
            // Room for every surface of the level; drawing runs on the main thread only.
            static std::vector<U32> found;
            found.resize(interior->mSurfaces.size() + 1);
            U32 count = 0;
            // With no surface found the entry is marked invalid again, so the search is repeated
            // on the next draw rather than an empty list being kept.
            if (!interior->buildLightPolyList(found.data(), &count, lightBox, worldToObject, mObjScale)) {
                entry.valid = false;
                continue;
            }
            // Filtering happens before the list is stored, so the cached surfaces already respect
            // the light's zone restriction.
            processLightSurfaceList(found.data(), &count, this, interior, light);
            for (U32 i = 0; i < count; ++i)
                entry.surfaces.push_back(found[i]);
        }
        if (!entry.surfaces.empty())
            interior->renderLights(light, worldToObject, mObjScale, entry.surfaces);
    }
    lights.lkResetLights();
}

void InteriorInstance::processLightSurfaceList(U32* surfaces, U32* count, InteriorInstance* instance,
                                               Interior* interior, ::LightInfo* light) {
    if (!light->mDiffuseRestrictZone)
        return;
    U32 n = *count;
    // The index advances only when a surface is kept, because a removed one is replaced by the
    // last, which has yet to be tested. From 4, 7, 9 with 4 out of zone, slot 0 becomes 9 and is
    // looked at next with 2 left. The order of the list is not kept.
    for (U32 i = 0; i < n;) {
        if (light->lkIsInZone(S32(instance->getSurfaceZone(surfaces[i], interior)))) {
            ++i;
            continue;
        }
        surfaces[i] = surfaces[--n];
    }
    *count = n;
}

void InteriorInstance::rebuildVertexColors() {
    for (Vector<ColorI>* v : mVertexColorsNormal)
        delete v;
    for (Vector<ColorI>* v : mVertexColorsAlarm)
        delete v;
    mVertexColorsNormal.clear();
    mVertexColorsAlarm.clear();
    if (!isLoaded())
        return;
    const U32 levels = getNumDetailLevels();
    for (U32 d = 0; d < levels; ++d) {
        mVertexColorsNormal.push_back(new Vector<ColorI>);
        mVertexColorsAlarm.push_back(new Vector<ColorI>);
        // Not registered (no light maps): the base instance's colours.
        const U32 handle = mLMHandle != InteriorLMManager::BadHandle ? mLMHandle : 0;
        getDetailLevel(d)->rebuildVertexColors(handle, mVertexColorsNormal[d], mVertexColorsAlarm[d]);
    }
}

// Recomposes one surface's light-map rectangle from the unlit light map and the animated lights
// that touch it, and uploads it into the light map's texture.
void InteriorInstance::updateLightMap(Interior* interior, LightInfo& info, U32 surfaceIndex) {
    if (surfaceIndex >= interior->mSurfaces.size())
        return;
    const Interior::Surface& surface = interior->mSurfaces[surfaceIndex];
    if (surface.lightCount == 0)
        return;
    const Vector<U32>& indices = mAlarmState ? interior->mAlarmLMapIndices : interior->mNormalLMapIndices;
    if (surfaceIndex >= indices.size())
        return;
    TextureHandle* handle = gInteriorLMManager.getHandle(interior->getLMHandle(), mLMHandle, indices[surfaceIndex]);
    GBitmap* bitmap = handle ? handle->getBitmap() : nullptr;
    if (!bitmap || bitmap->bytesPerPixel < 3)
        return;
    const U32 x0 = surface.lightMapX, y0 = surface.lightMapY;
    const U32 w = surface.lightMapWidth, h = surface.lightMapHeight;
    if (w == 0 || h == 0 || U64(x0) + w > bitmap->getWidth() || U64(y0) + h > bitmap->getHeight())
        return;

    static std::vector<U8> buffer;
    // The bitmap is only read and the lights are added in this copy. Were they added to the bitmap
    // itself, each recomposition would pile on top of the previous one.
    buffer.resize(size_t(w) * h * 3);
    for (U32 y = 0; y < h; ++y)
        for (U32 x = 0; x < w; ++x) {
            const U8* src = bitmap->getAddress(S32(x0 + x), S32(y0 + y));
            U8* dst = &buffer[(size_t(y) * w + x) * 3];
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    for (U32 i = 0; i < surface.lightCount; ++i) {
        const U32 slot = surface.lightSlotStart + i;
        if (slot >= info.stateDataInfo.size())
            break;
        const LightInfo::StateDataInfo& data = info.stateDataInfo[slot];
        // Alarm lights count only during the alarm and the others only outside it; a null map adds
        // nothing.
        if (data.curMap && data.alarm == mAlarmState)
            intensityMapMerge(buffer.data(), w, h, data.curMap, data.curColor);
    }

    TextureObject* object = handle->getObject();
    const U32 name = TextureManager::smUseSmallTextures && object->glNameSmall ? object->glNameSmall : object->glName;
    zuvedBindTexture(GL_TEXTURE_2D, name);
    if (Con::getBoolVariable("$pref::OpenGL::disableSubImage", false)) {
        // The stored bitmap keeps the unlit texels: the whole map goes up with the rectangle in.
        const U32 bw = bitmap->getWidth(), bh = bitmap->getHeight();
        std::vector<U8> whole(size_t(bw) * bh * 3);
        for (U32 y = 0; y < bh; ++y)
            for (U32 x = 0; x < bw; ++x) {
                const U8* src = bitmap->getAddress(S32(x), S32(y));
                std::copy(src, src + 3, &whole[(size_t(y) * bw + x) * 3]);
            }
        // Each row lands at its place in the full map: with bw 128, y0 10 and x0 5, row 2 starts
        // at texel 12 * 128 + 5 = 1541, which is byte 4623.
        for (U32 y = 0; y < h; ++y)
            std::copy(&buffer[size_t(y) * w * 3], &buffer[size_t(y) * w * 3] + w * 3,
                      &whole[(size_t(y0 + y) * bw + x0) * 3]);
        zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, GLsizei(bw), GLsizei(bh), 0, GL_RGB, GL_UNSIGNED_BYTE, whole.data());
    } else {
        zuvedTexSubImage2D(GL_TEXTURE_2D, 0, GLint(x0), GLint(y0), GLsizei(w), GLsizei(h), GL_RGB, GL_UNSIGNED_BYTE,
                           buffer.data());
    }
}

void InteriorInstance::downloadLightmaps(SceneState*, Interior* interior, LightInfo& info) {
    for (U32 s = 0; s < interior->mSurfaces.size() && s < info.surfaceChanged.getSize(); ++s)
        if (info.surfaceChanged.test(s)) {
            updateLightMap(interior, info, s);
            // The flag is cleared even if updateLightMap turned the surface away, so it is not
            // tried again until it is marked anew.
            info.surfaceChanged.clear(s);
        }
}

U32 InteriorInstance::getSurfaceZone(U32 surface, Interior* interior) const {
    // An entry of -1 means the surface belongs to no inner zone, and the first scene zone the
    // building stands in is given instead.
    if (surface < interior->mSurfaceZone.size() && interior->mSurfaceZone[surface] > -1)
        return U32(interior->mSurfaceZone[surface]) + mZoneRangeStart;
    return getCurrZone(0);
}

// On true the caller owns the bitmaps and must delete them; on false the list is empty.
bool InteriorInstance::readLightmaps(std::vector<std::vector<GBitmap*>>& lightMaps) {
    lightMaps.clear();
    if (!isLoaded())
        return false;
    // The resource manager's open is its own door; the copy read from the stream is this one's:
    // a copy the heaps cannot hold is refused by the file's name, and the light-map manager goes
    // on without the maps as for a damaged file. The copy's names are never interned: only its
    // maps are kept.
    Stream* stream = ResourceManager ? ResourceManager->openStream(mInteriorFileName) : nullptr;
    if (!stream) {
        Con::errorf("Unable to load interior: %s", mInteriorFileName);
        return false;
    }
    bool read = false;
    // held turns false when the load is refused, while read stays false for a file that opens but
    // cannot be read. Only a refusal can leave maps behind that need cleaning up.
    const bool held = Con::loadOrRefuse(mInteriorFileName, [&] {
        PendingNames names;
        auto fresh = std::make_unique<InteriorResource>();
        if (!fresh->read(*stream))
            return;
        // Sized by the levels of this instance, so a copy with fewer levels leaves the rest empty
        // and one with more has the extra ones passed over.
        lightMaps.resize(getNumDetailLevels());
        for (U32 d = 0; d < fresh->getNumDetailLevels() && d < lightMaps.size(); ++d) {
            Interior* level = fresh->getDetailLevel(d);
            lightMaps[d].assign(level->mLightMaps.begin(), level->mLightMaps.end());
            // Taking the pointers out of the copy hands over ownership; left in place, they would
            // be deleted with the copy while the caller still holds them.
            for (GBitmap*& map : level->mLightMaps)
                map = nullptr;
            level->mLightMaps.clear();
        }
        read = true;
    });
    ResourceManager->closeStream(stream);
    if (!held) {
        // The maps taken from the copy before the refusal are the caller's no longer.
        for (std::vector<GBitmap*>& level : lightMaps)
            for (GBitmap* map : level)
                delete map;
        // Swapping with an empty vector gives back the memory as well, which clear need not do and
        // which matters after a refusal for want of room.
        std::vector<std::vector<GBitmap*>>().swap(lightMaps);
        return false;
    }
    return read;
}

// detailLevels receives the instance's live levels, not copies, so they stay with the instance;
// entry d matches lightMaps[d]. On failure detailLevels is left as it was.
bool InteriorInstance::readLightmapsForManager(InteriorInstance* instance, std::vector<Interior*>& detailLevels,
                                               std::vector<std::vector<GBitmap*>>& lightMaps) {
    if (!instance || !instance->readLightmaps(lightMaps))
        return false;
    detailLevels.clear();
    for (U32 d = 0; d < instance->getNumDetailLevels(); ++d)
        detailLevels.push_back(instance->getDetailLevel(d));
    return true;
}
