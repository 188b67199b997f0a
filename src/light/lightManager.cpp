/*
 * Gathers the lights that may reach an object, scores them, keeps the strongest and hands them to
 * fixed-function OpenGL. Global lights are collected from the scene's light set and carry a
 * version number, while local lights are rebuilt for one object at a time. A full set-up resets
 * the state, builds the object's own lights, turns on zone filtering, ranks everything into
 * mBestLights and then installs from the front of that list. The per-object options,
 * self-illumination colour and zone filter are static, so they describe the object set up last.
 * The rest filters light colours by zone, sets texture combiners, caches shadow-ray results and
 * keeps lighting counters.
 */
#include "light/lightManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "console/console.h"
#include "gfx/glState.h"
#include "gfx/zuvEd.h"
#include "light/lightingFilterHook.h"
#include "light/lightingModels.h"
#include "scene/container.h"
#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

extern bool gOpenGLDisableARBMT;

// Indexed by position and refilled from the object in buildObjectLights: 0 receiveSunLight, 1
// useAdaptiveSelfIllumination, 2 useCustomAmbientLighting, 3 customAmbientSelfIllumination.
bool LightManager::lkLightingProperties[4] = {false, false, false, false};
ColorF LightManager::lkSelfIlluminationColor(0, 0, 0, 1);
bool LightManager::lkUseSelfIlluminationColor = false;
// Stand-by that lkGetSpecialLight returns for an empty slot, shared by every caller, so writing to
// it would affect them all.
LightInfo LightManager::lkDefaultLight;
bool LightManager::lkFilterZones = false;
// Zones of the current object; a negative entry means the slot is unused and lkScoreLight passes
// over it.
S32 LightManager::lkZones[2] = {-1, -1};

bool LightManager::lkDynamicParticleSystemLighting = true;
bool LightManager::lkBlendedTerrainDynamicLighting = true;
// Upper limit on the length of mBestLights in a full set-up; lkInstallLights applies the separate
// MaxInstalledLights limit afterwards.
S32 LightManager::lkMaxBestLights = 10;
S32 LightManager::lkLightingProfileQuality = 0;
bool LightManager::lkLightingProfileAllowShadows = true;
bool LightManager::lkUseDynamicShadows = true;
// At 3 or more no occlusion rays are cast; 2 tests the centre of the object's box, 1 also the face
// centres not turned away from the light, 0 the centre and all six faces.
S32 LightManager::lkDynamicLightingOcclusionQuality = 3;
S32 LightManager::lkDynamicShadowQuality = 0;
bool LightManager::lkMultipleDynamicShadows = true;
bool LightManager::lkInGUIEditor = false;
bool LightManager::lkDetailMaps = true;
// Hook that turns an object's light group id into a light; while it is null, light groups are
// skipped.
LightInfo* (*LightManager::smResolveLightGroupLight)(SceneObject*, S32) = nullptr;

namespace {

// The relight-filter settings: registered for scripts, read by nothing here.
struct RelightFilter {
    static bool lkFilterRelight, lkFilterRelightVisible, lkFilterRelightByDistance;
    static F32 lkFilterRelightByDistanceRadius;
    static Point3F lkFilterRelightByDistancePosition;
};
bool RelightFilter::lkFilterRelight = false;
bool RelightFilter::lkFilterRelightVisible = true;
bool RelightFilter::lkFilterRelightByDistance = true;
F32 RelightFilter::lkFilterRelightByDistanceRadius = 60.0f;
Point3F RelightFilter::lkFilterRelightByDistancePosition(0, 0, 0);

// Reports one unit when ARB multitexture is missing or switched off, so the feature checks that
// compare against 3 or 4 fail without a test of their own.
U32 textureUnitCount() {
    return gGLState.suppARBMultitexture && !gOpenGLDisableARBMT ? gGLState.maxARBMultitexture : 1;
}

bool isStaticLight(const LightInfo* l) {
    return l->mType == LightInfo::StaticPoint || l->mType == LightInfo::StaticSpot;
}

// Address order, descending, with repeats dropped.
// Duplicates dropped, each light kept where it first stands. (Ordering by address made the
// lights' order, and with it the job's messages and the order sums are taken in, differ from one
// build or allocator to another.)
void dropDuplicates(LightInfoList& list) {
    // out is the length of the finished prefix. It never passes i, so the list can be compacted in
    // place while it is still being read.
    U32 out = 0;
    for (U32 i = 0; i < list.size(); i++) {
        bool seen = false;
        for (U32 k = 0; k < out && !seen; k++)
            seen = list[k] == list[i];
        if (!seen)
            list[out++] = list[i];
    }
    list.setSize(out);
}

void copyInto(Vector<LightInfo*>& dst, const LightInfoList& src) {
    dst.setSize(src.size());
    for (U32 i = 0; i < src.size(); i++)
        dst[i] = src[i];
}

} // namespace

LightManager::LightManager() { lkInit(); }

// Binds script variables straight to the static settings, so a script's write takes effect at the
// next read, and every manager created shares the same values.
void LightManager::lkInit() {
    Con::addVariable("$pref::LightManager::lkDynamicParticleSystemLighting", TypeBool,
                     &lkDynamicParticleSystemLighting);
    Con::addVariable("$pref::LightManager::lkBlendedTerrainDynamicLighting", TypeBool,
                     &lkBlendedTerrainDynamicLighting);
    Con::addVariable("$pref::LightManager::lkMaxBestLights", TypeS32, &lkMaxBestLights);
    Con::addVariable("$pref::LightManager::lkLightingProfileQuality", TypeS32, &lkLightingProfileQuality);
    Con::addVariable("$pref::LightManager::lkLightingProfileAllowShadows", TypeBool, &lkLightingProfileAllowShadows);
    Con::addVariable("$pref::LightManager::lkUseDynamicShadows", TypeBool, &lkUseDynamicShadows);
    Con::addVariable("$pref::LightManager::lkDynamicLightingOcclusionQuality", TypeS32,
                     &lkDynamicLightingOcclusionQuality);
    Con::addVariable("$pref::LightManager::lkDynamicShadowQuality", TypeS32, &lkDynamicShadowQuality);
    Con::addVariable("$pref::LightManager::lkMultipleDynamicShadows", TypeBool, &lkMultipleDynamicShadows);
    Con::addVariable("$LightManager::lkInGUIEditor", TypeBool, &lkInGUIEditor);
    Con::addVariable("$pref::Interior::lkDetailMaps", TypeBool, &lkDetailMaps);
    Con::addVariable("SceneLighting::lkFilterRelight", TypeBool, &RelightFilter::lkFilterRelight);
    Con::addVariable("SceneLighting::lkFilterRelightVisible", TypeBool, &RelightFilter::lkFilterRelightVisible);
    Con::addVariable("SceneLighting::lkFilterRelightByDistance", TypeBool,
                     &RelightFilter::lkFilterRelightByDistance);
    Con::addVariable("SceneLighting::lkFilterRelightByDistanceRadius", TypeF32,
                     &RelightFilter::lkFilterRelightByDistanceRadius);
    Con::addVariable("SceneLighting::lkFilterRelightByDistancePosition", TypePoint3F,
                     &RelightFilter::lkFilterRelightByDistancePosition);
    for (bool& p : lkLightingProperties)
        p = false;
}

// Never returns null: an unknown type or an empty slot yields lkDefaultLight, which lets
// buildObjectLights read the sun's fields without a check.
LightInfo* LightManager::lkGetSpecialLight(U32 type) const {
    LightInfo* l = type < slSpecialLightTypesCount ? mSpecialLights[type] : nullptr;
    return l ? l : &lkDefaultLight;
}

// Stores the bare pointer, so the light must stay alive until the slot is replaced or cleared.
// Passing null empties the slot, and an out-of-range type is ignored.
void LightManager::lkSetSpecialLight(U32 type, LightInfo* light) {
    if (type < slSpecialLightTypesCount)
        mSpecialLights[type] = light;
}

// The same light may be registered twice; repeats are dropped later, when the lists are merged.
void LightManager::lkRegisterGlobalLight(LightInfo* light) {
    if (!light)
        return;
    mGlobalLights.push_back(light);
    mGlobalLightsChanged = true;
}

void LightManager::lkRegisterLocalLight(LightInfo* light) { mLocalLights.lkRegisterLight(light); }

void LightManager::lkUnregisterAllLights() {
    mGlobalLights.clear();
    mLocalLights.clear();
    mSpecialLights[slSunLightType] = nullptr;
}

// Rebuilds the global list by asking each member of the light set to register itself, then
// compares the result with the previous list. Only membership by pointer counts, so a different
// order alone is no change. The sun slot is emptied first and stays on the default light unless
// something fills it again.
void LightManager::lkRegisterGlobalLights(bool staticLighting) {
    mGlobalLights.clear();
    mLocalLights.clear();
    mSpecialLights[slSunLightType] = nullptr;
    if (Sim::gLightSet)
        for (U32 i = 0; i < Sim::gLightSet->size(); i++)
            (*Sim::gLightSet)[i]->registerLights(this, staticLighting);
    bool changed = mGlobalLights.size() != mPreviousGlobalLights.size();
    for (U32 i = 0; !changed && i < mPreviousGlobalLights.size(); i++)
        changed = !mGlobalLights.contains(mPreviousGlobalLights[i]);
    mGlobalLightsChanged = changed;
    if (changed) {
        mPreviousGlobalLights = mGlobalLights;
        // Objects remember the version their best lights were found with, so one that was not set
        // up while mGlobalLightsChanged was true still notices the change later.
        mGlobalLightsVersion++;
    }
}

void LightManager::lkGetAllUnsortedLights(LightInfoList& list) const {
    list.clear();
    for (U32 i = 0; i < mGlobalLights.size(); i++)
        list.push_back(mGlobalLights[i]);
    for (U32 i = 0; i < mLocalLights.size(); i++)
        list.push_back(mLocalLights[i]);
    dropDuplicates(list);
}

// Leaves a material that reflects diffuse light in full and no ambient, with every installable
// light off. installBest relies on this, since it only enables lights and never disables the ones
// left from a longer list.
void LightManager::resetGL() {
    const F32 ambient[4] = {0, 0, 0, 0}, diffuse[4] = {1, 1, 1, 1};
    zuvedMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    zuvedMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    for (S32 i = MaxInstalledLights - 1; i >= 0; i--)
        zuvedDisable(GLenum(GL_LIGHT0 + i));
    zuvedDisable(GL_LIGHTING);
}

// Clears what belongs to the last object but keeps the global lights. Local lights therefore last
// only until the next set-up of any kind.
void LightManager::lkResetLights() {
    lkSetupZoneLighting(false, nullptr);
    mLocalLights.clear();
    mBestLights.clear();
    resetGL();
}

// Steps one to seven of a full set-up: reset, the object's options, the ambient pseudo-light,
// the light group and zone filtering.
void LightManager::buildObjectLights(SceneObject* obj) {
    lkResetLights();
    lkLightingProperties[0] = obj->receiveSunLight;
    lkLightingProperties[1] = obj->useAdaptiveSelfIllumination;
    lkLightingProperties[2] = obj->useCustomAmbientLighting;
    lkLightingProperties[3] = obj->customAmbientSelfIllumination;
    const ColorF& custom = obj->customAmbientLighting;
    // Halved because the same value goes into both the colour and the ambient of the pseudo-light
    // below, whose sum then gives the full custom colour: 0.8 becomes 0.4 plus 0.4.
    ColorF selfIllum(custom.red * 0.5f, custom.green * 0.5f, custom.blue * 0.5f, custom.alpha * 0.5f);
    LightInfo* sun = lkGetSpecialLight(slSunLightType);

    // Static because its address goes into mLocalLights and from there into the object's cached
    // lists, which outlive this call. All objects share it, so its contents belong to the object
    // set up last.
    static LightInfo ambientLight;
    ColorF ambientColour;
    if (obj->getLightingAmbientColor(&ambientColour)) {
        ambientLight = LightInfo();
        ambientLight.mType = LightInfo::Ambient;
        ambientLight.mPosition.set(0, 0, 0);
        ambientLight.mColor = ambientLight.mAmbient = ColorF(0, 0, 0, 0);
        ambientLight.mRadius = 0;
        ambientLight.mSpotAngle = 0;
        ambientLight.mCastsShadows = sun->mCastsShadows;
        ambientLight.mUseNormals = false;
        ambientLight.mZones[0] = ambientLight.mZones[1] = 0;
        ambientLight.mDirection.set(0, 0, -1);
        ambientLight.mDTSOcclusionFactor = 1.0f;
        // The first case that applies wins: the custom colour, then a copy of the sun as a
        // directional light, then the object's own ambient colour. If none applies the light stays
        // black.
        if (lkAllowDiffuseCustomAmbient()) {
            ambientLight.mColor = ambientLight.mAmbient = selfIllum;
        } else if (lkAllowReceiveSunLight()) {
            ambientLight.mType = LightInfo::Vector;
            ambientLight.mDirection = sun->mDirection;
            ambientLight.mColor = sun->mColor;
            ambientLight.mAmbient = sun->mAmbient;
        } else if (obj->receiveLMLighting) {
            const ColorF half(ambientColour.red * 0.5f, ambientColour.green * 0.5f, ambientColour.blue * 0.5f,
                              ambientColour.alpha * 0.5f);
            // Half goes to the colour and half to the ambient, so the sum taken below restores the
            // original: 0.6 gives 0.3 and 0.3, and a self-illumination of 0.6.
            ambientLight.mColor = ambientLight.mAmbient = half;
        }
        if (!lkLightingProperties[2]) {
            const ColorF& c = ambientLight.mColor;
            const ColorF& a = ambientLight.mAmbient;
            selfIllum = ColorF(std::clamp(c.red + a.red, 0.0f, 1.0f), std::clamp(c.green + a.green, 0.0f, 1.0f),
                               std::clamp(c.blue + a.blue, 0.0f, 1.0f), std::clamp(c.alpha + a.alpha, 0.0f, 1.0f));
        }
        // Puts the light far out against its direction, for code that works from a position: a
        // direction of (0, 0, -1) gives (0, 0, 10000).
        ambientLight.mPosition = ambientLight.mDirection * -10000.0f;
        mLocalLights.push_back(&ambientLight);
    }
    if (smResolveLightGroupLight)
        for (U32 i = 0; i < obj->lightGroupIds.size(); i++)
            if (LightInfo* l = smResolveLightGroupLight(obj, obj->lightGroupIds[i])) {
                // Raises the light's weight to 6 in lkScoreLight, above the 4 of an ordinary
                // static light.
                l->mInLightGroup = true;
                mLocalLights.push_back(l);
            }
    // When the option is off the colour is left as it was, so readers must test the flag before
    // using it.
    lkUseSelfIlluminationColor = lkLightingProperties[1];
    if (lkUseSelfIlluminationColor)
        lkSelfIlluminationColor = selfIllum;
    // Has to follow lkResetLights, which switches zone filtering off, and precede
    // lkFindBestLights, which scores with it.
    lkSetupZoneLighting(true, obj);
}

// Full set-up for drawing an object: builds its lights, takes the ranking from the object's cache
// or computes it afresh, then sets the GL state. mBestLights is filled either way.
void LightManager::lkSetupLights(SceneObject* obj) {
    buildObjectLights(obj);
    // The object's cache: reused while neither the lights nor its render box changed.
    bool localsDiffer = obj->cachedLightSet.size() != mLocalLights.size();
    for (U32 i = 0; !localsDiffer && i < obj->cachedLightSet.size(); i++)
        localsDiffer = !mLocalLights.contains(obj->cachedLightSet[i]);
    if (localsDiffer)
        copyInto(obj->cachedLightSet, mLocalLights);
    // The flag covers a change found by the latest global registration, the version covers changes
    // that happened while this object was not being set up, and localsDiffer covers its own
    // lights.
    const bool recompute = mGlobalLightsChanged || localsDiffer || obj->cachedLightKey != mGlobalLightsVersion;
    // An empty cached list counts as no cache, so an object that no light reaches is ranked again
    // on each set-up.
    if (!obj->cachedBestLights.empty() && !recompute && obj->cachedLightBox == obj->getRenderWorldBox()) {
        mBestLights.setSize(obj->cachedBestLights.size());
        for (U32 i = 0; i < obj->cachedBestLights.size(); i++)
            mBestLights[i] = obj->cachedBestLights[i];
    } else {
        lkFindBestLights(obj, obj->getRenderWorldBox(), lkMaxBestLights, Point3F(0, 0, 0), false);
        obj->cachedLightBox = obj->getRenderWorldBox();
        copyInto(obj->cachedBestLights, mBestLights);
        obj->cachedLightKey = mGlobalLightsVersion;
    }
    if (obj->receiveSunLight) {
        lkInstallLights();
    } else {
        // Without sunlight no light is installed at all: the object gets a flat half-grey ambient,
        // although mBestLights still holds its ranking.
        zuvedEnable(GL_LIGHTING);
        const F32 grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        zuvedLightModelfv(GL_LIGHT_MODEL_AMBIENT, grey);
    }
}

// Same ranking as the full set-up, but it neither reads nor writes the object's cache and installs
// nothing. The result is in mBestLights; the GL lights have been reset on the way.
void LightManager::lkGetLightsForObj(SceneObject* obj) {
    buildObjectLights(obj);
    lkFindBestLights(obj, obj->getRenderWorldBox(), lkMaxBestLights, Point3F(0, 0, 0), false);
}

lkLightingModel* LightManager::lkGetLightingModel(const char* name) {
    return lkLightingModelManager::lkGetLightingModel(name);
}

// Ranks lights around a point with the simple score, ignoring the object's own ambient light and
// light groups. The cube built here is measured to its corner by lkFindBestLights, so a radius of
// 2 is scored with a sphere of about 3.46.
void LightManager::lkSetupLights(SceneObject* obj, const Point3F& centre, const Point3F&, F32 radius,
                                 S32 maxLights) {
    lkResetLights();
    lkSetupZoneLighting(true, obj);
    const Point3F r(radius, radius, radius);
    lkFindBestLights(obj, Box3F(centre - r, centre + r), maxLights, Point3F(0, 0, 0), true);
}

void LightManager::lkSetupLights(SceneObject* obj, const Box3F& box, S32 maxLights) {
    lkResetLights();
    lkSetupZoneLighting(true, obj);
    lkFindBestLights(obj, box, maxLights, Point3F(0, 0, 0), true);
}

// Merges global and local lights, scores each against the box and its enclosing sphere, and cuts
// the sorted list. Scores are written into the shared lights themselves, so they hold only for the
// latest call.
void LightManager::lkFindBestLights(SceneObject* obj, const Box3F& box, S32 maxLights, const Point3F&,
                                    bool simpleScore) {
    mBestLights.clear();
    for (U32 i = 0; i < mGlobalLights.size(); i++)
        mBestLights.push_back(mGlobalLights[i]);
    for (U32 i = 0; i < mLocalLights.size(); i++)
        mBestLights.push_back(mLocalLights[i]);
    dropDuplicates(mBestLights);
    const Point3F centre = box.getCenter();
    const SphereF sphere(centre, (box.max - centre).len());
    for (U32 i = 0; i < mBestLights.size(); i++)
        lkScoreLight(mBestLights[i], obj, box, sphere, simpleScore);
    // Stable, so lights with equal scores keep their gathering order, globals before locals, and
    // the choice does not flicker between calls.
    std::stable_sort(mBestLights.begin(), mBestLights.end(),
                     [](const LightInfo* a, const LightInfo* b) { return a->mScore > b->mScore; });
    // Sorted in descending order, the list can be cut at the first score of zero: 6144, 900, 0
    // with a limit of 10 keeps two lights.
    U32 kept = 0;
    while (kept < mBestLights.size() && mBestLights[kept]->mScore > 0 && kept < U32(maxLights))
        kept++;
    mBestLights.setSize(kept);
}

// The score is intensity times reach times a weight for the kind of light, as an integer; zero
// means the light is left out. The simple form leaves intensity and weight at 1 and ranks by
// distance alone.
void LightManager::lkScoreLight(LightInfo* light, SceneObject* obj, const Box3F& box, const SphereF& sphere,
                                bool simpleScore) {
    // A light restricted to certain zones must be allowed in at least one of the object's recorded
    // zones. An object with filtering on but no zones therefore gets none of these lights.
    if (lkFilterZones && light->mDiffuseRestrictZone) {
        const bool allowed = (lkZones[0] > -1 && light->lkAllowDiffuseZoneLighting(lkZones[0])) ||
                             (lkZones[1] > -1 && light->lkAllowDiffuseZoneLighting(lkZones[1]));
        if (!allowed) {
            light->mScore = 0;
            return;
        }
    }
    // Undoes the factor left by the previous object; occlusionFactor lowers it again where rays
    // are tested.
    light->mDTSOcclusionFactor = 1.0f;
    F32 I = 1, A = 0, W = 1;
    lkLightingModel* model = lkLightingModelManager::lkGetLightingModel(light->mLightingModelName);
    if (simpleScore) {
        model->lkSetState(light);
        const F32 R = model->lkGetMaxRadius(true, false);
        model->lkResetState();
        const F32 d = (sphere.center - light->mPosition).len();
        const F32 s = sphere.radius + R;
        // Falls linearly from 1 at the light to 0 where the two spheres just touch. With a sphere
        // of 2, a light radius of 8 and a distance of 5 this is 1 - 5/10 = 0.5, a score of 512.
        // The test on s avoids dividing by zero.
        A = s <= 0 ? 0 : std::clamp(1 - d / s, 0.0f, 1.0f);
    } else {
        if (light->mType == LightInfo::Spot || light->mType == LightInfo::StaticSpot) {
            bool allBehind = true;
            // The bits of c choose the minimum or maximum on each axis, giving the eight corners.
            // The spot is dropped only if every corner lies behind its plane; the first one that
            // does not ends the loop.
            for (U32 c = 0; c < 8 && allBehind; c++) {
                const Point3F corner((c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y,
                                     (c & 4) ? box.max.z : box.min.z);
                allBehind = light->mSpotPlane.distToPlane(corner) <= -0.005f;
            }
            if (allBehind) {
                light->mScore = 0;
                return;
            }
        }
        // Directional and ambient lights reach everywhere, so distance plays no part. White with
        // no ambient gives about 1.004, and with weight 6 a score near 6168, which normally puts
        // them at the front.
        if (light->mType == LightInfo::Vector || light->mType == LightInfo::Ambient) {
            const ColorF& c = light->mColor;
            const ColorF& a = light->mAmbient;
            I = 0.346f * (c.red + a.red) + 0.588f * (c.green + a.green) + 0.07f * (c.blue + a.blue);
            A = 1;
            W = 6;
        } else {
            // Particle lights count as half intensity whatever their colour; others use the mean
            // of their three channels.
            I = light->mParticleSystemLight ? 0.5f
                                            : 0.3333f * (light->mColor.red + light->mColor.green + light->mColor.blue);
            model->lkSetState(light);
            A = model->lkScoreLight(light, sphere);
            model->lkResetState();
            // Weights favour fixed lighting: a static light with intensity times reach of 0.3
            // scores as 1.2 and beats a moving one at a full 1.0.
            W = light->mInLightGroup ? 6.0f : (isStaticLight(light) ? 4.0f : 1.0f);
            // Rays are costly, so they are cast only for static shadow casters that already reach
            // the object. The unsigned cast makes a negative quality large, which turns the test
            // off as 3 does.
            if (isStaticLight(light) && light->mCastsShadows && A > 0 &&
                U32(lkDynamicLightingOcclusionQuality) < 3 && obj)
                A *= occlusionFactor(light, obj, box, sphere);
        }
    }
    F32 S = I * A;
    // Drops anything below about 1/255, one step of an 8-bit channel. This comes before the weight
    // so that a high weight cannot bring back an invisible light; what survives scores at least 4.
    if (S < 0.0039215f)
        S = 0;
    S *= W;
    light->mScore = S32(1024 * S);
}

// Returns the share of test points the light can see, from 0 for fully blocked to 1. A cached
// result holds while neither the object's transform count nor the light's change stamp has moved.
F32 LightManager::occlusionFactor(LightInfo* light, SceneObject* obj, const Box3F& box, const SphereF& sphere) {
    lkDTSDynamicLightingCacheEntry& entry = lkDTSDynamicLightingCache::lkFindCacheEntry(obj->getId(), light->mId.value());
    if (entry.valid && entry.objectStamp == obj->transformChangeCount && entry.lightStamp == light->mChangeStamp) {
        // Needed on a cache hit too, because lkScoreLight has just set the light's factor back to
        // 1.
        light->mDTSOcclusionFactor = entry.occlusionFactor;
        return entry.occlusionFactor;
    }
    entry.valid = true;
    entry.objectStamp = obj->transformChangeCount;
    entry.lightStamp = light->mChangeStamp;
    const Point3F& c = sphere.center;
    // The centre of the box followed by its six face centres. The centre must stay first, since
    // the cheaper quality tests only that point.
    const Point3F points[7] = {c,
                               {box.max.x, c.y, c.z},
                               {box.min.x, c.y, c.z},
                               {c.x, box.max.y, c.z},
                               {c.x, box.min.y, c.z},
                               {c.x, c.y, box.max.z},
                               {c.x, c.y, box.min.z}};
    const U32 quality = U32(lkDynamicLightingOcclusionQuality);
    const U32 count = quality <= 1 ? 7 : 1;
    U32 tests = 0, blocked = 0;
    // Keeps the object from blocking the rays aimed at itself. Every path from here must reach the
    // matching enableCollision.
    obj->disableCollision();
    for (U32 i = 0; i < count; i++) {
        const Point3F& p = points[i];
        // Skips points on the far side of the centre as seen from the light. The centre itself
        // gives 0 and is tested. For a light straight along the x axis only the far x face is
        // skipped, leaving six points.
        if (quality != 0 && mDot(p - c, c - light->mPosition) > 0)
            continue;
        tests++;
        RayInfo info;
        if (gClientContainer.castRay(light->mPosition, p, 0x10000000, &info))
            blocked++;
    }
    obj->enableCollision();
    // Three blocked out of six tested gives 0.5.
    const F32 factor = 1.0f - F32(blocked) / F32(std::max(tests, 1u));
    entry.occlusionFactor = factor;
    light->mDTSOcclusionFactor = factor;
    return factor;
}

// Here static means static point and static spot lights; all other types, directional and ambient
// included, fall under allowDynamic.
void LightManager::lkFilterLights(bool allowStatic, bool allowDynamic) {
    for (U32 i = 0; i < mBestLights.size();) {
        const bool isStatic = isStaticLight(mBestLights[i]);
        if ((isStatic && !allowStatic) || (!isStatic && !allowDynamic)) {
            // The last light fills the gap and i stays put so that it is checked as well. This
            // breaks the order by score, so a later lkInstallLights takes the lights as they then
            // stand.
            mBestLights[i] = mBestLights.last();
            mBestLights.decrement();
        } else {
            i++;
        }
    }
}

// Expects count to be within both mBestLights and the available GL lights, which lkInstallLights
// ensures. The global ambient is set to zero so that only the installed lights contribute.
void LightManager::installBest(U32 count) {
    zuvedEnable(GL_LIGHTING);
    const F32 none[4] = {0, 0, 0, 0};
    zuvedLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    for (U32 i = 0; i < count; i++) {
        LightInfo* light = mBestLights[i];
        lkLightingModel* model = lkLightingModelManager::lkGetLightingModel(light->mLightingModelName);
        // The model works on whichever light was set last, so each light needs its own set, use
        // and reset in this order.
        model->lkSetState(light);
        zuvedEnable(GLenum(GL_LIGHT0 + i));
        model->lkLightingGL(S32(GL_LIGHT0 + i));
        model->lkResetState();
    }
}

void LightManager::lkInstallLights() { installBest(std::min<U32>(MaxInstalledLights, mBestLights.size())); }

void LightManager::lkSetupZoneLighting(bool enable, SimObject* obj) {
    lkFilterZones = false;
    lkZones[0] = lkZones[1] = -2;
    if (!enable)
        return;
    SceneObject* sceneObj = dynamic_cast<SceneObject*>(obj);
    // Zone managers (interiors) are never filtered by zone.
    if (!sceneObj || sceneObj->isManagingZones())
        return;
    lkFilterZones = true;
    U32 i = 0;
    // Only the first two zones are recorded; an object spanning more is judged by those two.
    for (const SceneObjectRef* ref = sceneObj->getZoneRefHead(); ref && i < 2; ref = ref->nextInObj, i++)
        lkZones[i] = S32(ref->zone);
}

// Finds the filter settings for a zone. While it is null, or when it returns false,
// lkGetFilteredLightColor leaves the colours untouched.
bool (*gFindLightingFilter)(S32, lkLightingFilterSettings*) = nullptr;

namespace {
void clampChannels(ColorF& c) {
    c.red = std::clamp(c.red, 0.0f, 1.0f);
    c.green = std::clamp(c.green, 0.0f, 1.0f);
    c.blue = std::clamp(c.blue, 0.0f, 1.0f);
    c.alpha = std::clamp(c.alpha, 0.0f, 1.0f);
}
void multiply(ColorF& c, const ColorF& f) {
    c.red *= f.red;
    c.green *= f.green;
    c.blue *= f.blue;
    c.alpha *= f.alpha;
}
} // namespace

void LightManager::lkGetFilteredLightColor(ColorF& color, ColorF& ambient, S32 zone) {
    lkLightingFilterSettings f;
    if (!gFindLightingFilter || !gFindLightingFilter(zone, &f))
        return;
    const F32 k = f.lightingIntensity;
    const ColorF scale(f.lightingFilter.red * k, f.lightingFilter.green * k, f.lightingFilter.blue * k,
                       f.lightingFilter.alpha * k);
    multiply(color, scale);
    multiply(ambient, scale);
    // Clamped before the cinematic step, so its brightness comparison works on values in the 0 to
    // 1 range.
    clampChannels(color);
    clampChannels(ambient);
    if (!f.cinematicFilter)
        return;
    const F32 r = f.cinematicFilterReferenceIntensity * k;
    const ColorF& ref = f.cinematicFilterReferenceColor;
    // Total brightness of colour and ambient compared with the reference. An excess counts only a
    // quarter, so bright light is tinted more gently than dark light.
    F32 d = (color.red + color.green + color.blue) + (ambient.red + ambient.green + ambient.blue) -
            (ref.red * r + ref.green * r + ref.blue * r);
    if (d > 0.0f)
        d *= 0.25f;
    const F32 s = 0.1f * d * f.cinematicFilterAmount;
    // Brighter than the reference shifts towards blue, darker towards red, and green loses half of
    // the shift in both cases. With d at 0.5 after quartering and an amount of 1, s is 0.05 and
    // the tint is 0.95, 0.975, 1.05.
    const ColorF tint(1.0f - s, 1.0f - 0.5f * (1.0f - std::min(1.0f - s, 1.0f + s)), 1.0f + s, 1.0f);
    multiply(color, tint);
    multiply(ambient, tint);
    clampChannels(color);
    clampChannels(ambient);
}

// Leaves the colour alone when the object uses custom ambient lighting. Directional lights supply
// their diffuse colour, other types their ambient; both arrays need three entries.
void LightManager::lkSetAmbientSelfIllumination(LightInfo* light, const F32* color3, const F32* ambient3) {
    if (lkLightingProperties[2])
        return;
    const F32* c = light->mType == LightInfo::Vector ? color3 : ambient3;
    lkSelfIlluminationColor = ColorF(c[0], c[1], c[2], 1);
}

bool LightManager::lkAllowDetailMaps() { return lkDetailMaps && textureUnitCount() >= 4; }

bool LightManager::lkAllowBlendedTerrainDynamicLighting() {
    return lkBlendedTerrainDynamicLighting && textureUnitCount() >= 3;
}

void LightManager::lkSetupExposureRendering() {
    if (!(gGLState.suppARBMultitexture && !gOpenGLDisableARBMT))
        return;
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_MODULATE);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    // The second source and operand have no names of their own here; their enum values directly
    // follow those of the first.
    zuvedTexEnvi(GL_TEXTURE_ENV, GLenum(GL_SOURCE0_RGB_ARB + 1), GL_PREVIOUS_ARB);
    zuvedTexEnvi(GL_TEXTURE_ENV, GLenum(GL_OPERAND0_RGB_ARB + 1), GL_SRC_COLOR);
    zuvedTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, 2.0f);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GL_MODULATE);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GL_TEXTURE);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA_ARB, GL_SRC_ALPHA);
    zuvedTexEnvi(GL_TEXTURE_ENV, GLenum(GL_SOURCE0_ALPHA_ARB + 1), GL_PREVIOUS_ARB);
    zuvedTexEnvi(GL_TEXTURE_ENV, GLenum(GL_OPERAND0_ALPHA_ARB + 1), GL_SRC_ALPHA);
}

// Acts on the active texture unit, so the same unit must be selected as for the set-up. The
// combiner sources stay set but have no effect in replace mode.
void LightManager::lkResetExposureRendering() {
    if (!(gGLState.suppARBMultitexture && !gOpenGLDisableARBMT))
        return;
    zuvedTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, 1.0f);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// ---- occlusion cache ----

namespace lkDTSDynamicLightingCache {
namespace {
std::unordered_map<U64, lkDTSDynamicLightingCacheEntry>& cache() {
    static std::unordered_map<U64, lkDTSDynamicLightingCacheEntry> entries;
    return entries;
}
} // namespace

// The returned reference stays usable until the table is emptied, which a later call with a new
// pair can cause, so it should not be kept.
lkDTSDynamicLightingCacheEntry& lkFindCacheEntry(U32 objectId, U32 lightId) {
    auto& entries = cache();
    // The object id fills the upper 32 bits and the light id the lower: 2 and 5 give 0x200000005,
    // so no two pairs collide.
    const U64 key = U64(objectId) << 32 | lightId;
    // A full table is emptied as a whole rather than entry by entry; the cost is recasting rays. A
    // pair already present does not trigger this.
    if (entries.size() >= MaxEntries && !entries.contains(key))
        entries.clear();
    return entries[key];
}

size_t lkEntryCount() { return cache().size(); }

void lkClear() { cache().clear(); }
} // namespace lkDTSDynamicLightingCache

// ---- statistics ----

namespace lkStatistics {
U32 lkInteriorLexelCount, lkInteriorLexelIlluminationCount, lkInteriorLexelIlluminationTime,
    lkInteriorLexelDiffuseCount, lkInteriorObjectCount, lkInteriorObjectIncludedCount,
    lkInteriorObjectIlluminationCount, lkInteriorSurfaceIncludedCount, lkInteriorSurfaceIlluminationCount,
    lkInteriorSurfaceIlluminatedCount, lkInteriorSurfaceSmoothedCount, lkInteriorSurfaceSmoothedLexelCount,
    lkInteriorSurfaceSetupTime, lkInteriorSurfaceSetupCount, lkInteriorSurfaceMergeTime, lkInteriorSurfaceMergeCount,
    lkStaticMeshSurfaceOccluderCount, lkStaticMeshBVPTPotentialOccluderCount, lkStaticMeshCastRayCount,
    lkTerrainLexelCount, lkTerrainLexelTime;

namespace {
// lkClear walks this table, so a counter missing from it would keep its value across a clear.
// lkPrint names its counters separately.
U32* const kCounters[] = {&lkInteriorLexelCount,
                          &lkInteriorLexelIlluminationCount,
                          &lkInteriorLexelIlluminationTime,
                          &lkInteriorLexelDiffuseCount,
                          &lkInteriorObjectCount,
                          &lkInteriorObjectIncludedCount,
                          &lkInteriorObjectIlluminationCount,
                          &lkInteriorSurfaceIncludedCount,
                          &lkInteriorSurfaceIlluminationCount,
                          &lkInteriorSurfaceIlluminatedCount,
                          &lkInteriorSurfaceSmoothedCount,
                          &lkInteriorSurfaceSmoothedLexelCount,
                          &lkInteriorSurfaceSetupTime,
                          &lkInteriorSurfaceSetupCount,
                          &lkInteriorSurfaceMergeTime,
                          &lkInteriorSurfaceMergeCount,
                          &lkStaticMeshSurfaceOccluderCount,
                          &lkStaticMeshBVPTPotentialOccluderCount,
                          &lkStaticMeshCastRayCount,
                          &lkTerrainLexelCount,
                          &lkTerrainLexelTime};

// "    Label:" padded with spaces to column 49, then the value.
void line(const char* label, const char* value) {
    char head[64];
    std::snprintf(head, sizeof(head), "    %s:", label);
    Con::printf("%-49s%s", head, value);
}
void lineU(const char* label, U32 v) {
    char value[32];
    std::snprintf(value, sizeof(value), "%d", S32(v));
    line(label, value);
}
void lineF(const char* label, F64 v) {
    char value[32];
    std::snprintf(value, sizeof(value), "%f", v);
    line(label, value);
}
} // namespace

void lkClear() {
    for (U32* c : kCounters)
        *c = 0;
}

void lkPrint() {
    Con::printf("%s", "");
    Con::printf("  Lumenar lighting system stats:");
    lineU("Interior Lexel Count", lkInteriorLexelCount);
    lineU("Interior Lexel Illumination Count", lkInteriorLexelIlluminationCount);
    // Prints the average per illumination, unlike the total below it: 500 ms over 2000 gives 0.25.
    // The lower bound of 1 avoids dividing by zero when nothing was counted.
    lineF("Interior Lexel Illumination Time (ms)",
          F64(lkInteriorLexelIlluminationTime) / F64(std::max(1u, lkInteriorLexelIlluminationCount)));
    lineU("Interior Lexel Illumination Time Total (ms)", lkInteriorLexelIlluminationTime);
    lineU("Interior Lexel Diffuse Count", lkInteriorLexelDiffuseCount);
    lineU("Interior Object Count", lkInteriorObjectCount);
    lineU("Interior Object Included Count", lkInteriorObjectIncludedCount);
    lineU("Interior Object Illumination Count", lkInteriorObjectIlluminationCount);
    lineU("Interior Surface Included Count", lkInteriorSurfaceIncludedCount);
    lineU("Interior Surface Illumination Count", lkInteriorSurfaceIlluminationCount);
    lineU("Interior Surface Illuminated Count", lkInteriorSurfaceIlluminatedCount);
    lineU("Interior Surface Smoothed Count", lkInteriorSurfaceSmoothedCount);
    lineU("Interior Surface Smoothed Lexel Count", lkInteriorSurfaceSmoothedLexelCount);
    lineU("Interior Surface Setup Count", lkInteriorSurfaceSetupCount);
    lineU("Interior Surface Setup Time Total (ms)", lkInteriorSurfaceSetupTime);
    lineU("Interior Surface Merge Count", lkInteriorSurfaceMergeCount);
    lineU("Interior Surface Merge Time Total (ms)", lkInteriorSurfaceMergeTime);
    lineU("Static Mesh BVPT Potential Occluder Count", lkStaticMeshBVPTPotentialOccluderCount);
    lineU("Static Mesh Cast Ray Mesh Count", lkStaticMeshCastRayCount);
    lineU("Static Mesh Surface Occluder Count", lkStaticMeshSurfaceOccluderCount);
    lineU("Terrain Lexel Count", lkTerrainLexelCount);
    lineF("Terrain Lexel Time (ms)", F64(lkTerrainLexelTime) / F64(std::max(1u, lkTerrainLexelCount)));
    lineU("Terrain Lexel Time Total (ms)", lkTerrainLexelTime);
}
} // namespace lkStatistics

void installLightManagerFactory() {
    // Each call makes a new manager on the heap. The scene graph gets this kind only if the hook
    // is set before it asks for one.
    SceneGraph::smCreateLightManager = []() -> SceneLightManager* { return new LightManager; };
}
