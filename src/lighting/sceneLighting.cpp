/*
 * Drives the bake of a mission's static lighting as a chain of simulation events. lightScene()
 * makes a job, ties it to the server connection and calls light(), which gathers light copies and
 * object proxies and then either fills the proxies from the cache or posts step 0. From there
 * processStep() dispatches each step and the handlers post the next: a first pass over the vector
 * lights, a second over the objects, then saving and cleaning up. mPassObjects is rebuilt during
 * each pass and is what a step's object index refers to. A finished bake and a cache load both end
 * in completionTail(), which runs the script callback.
 */
#include "lighting/sceneLighting.h"

#include "core/unicode.h"

#include "scene/objectTypes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "console/console.h"
#include "console/loadBoundary.h"
#include "core/memStream.h"
#include "core/res/resManager.h"
#include "core/res/writtenFile.h"
#include "game/connection/gameConnection.h"
#include "game/gameProcess.h"
#include "gui/guiCanvas.h"
#include "gui/guiServices.h"
#include "interior/interior.h"
#include "interior/interiorInstance.h"
#include "interior/interiorLMManager.h"
#include "light/lightManager.h"
#include "lighting/interiorProxy.h"
#include "lighting/shadowObjects.h"
#include "lighting/terrainProxy.h"
#include "platform/platformTime.h"
#include "scene/container.h"
#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "sim/simEvent.h"

// Non-null while a job is running, which is what isLighting() reports. completionTail(),
// onRemove() and the destructor clear it only when it still names their own job, so an old job on
// its way out cannot unset a newer one.
SceneLighting* SceneLighting::gLighting = nullptr;
bool SceneLighting::gTerminateLighting = false;
F32 SceneLighting::gLightingProgress = 0.0f;
const char* SceneLighting::gCompleteCallback = nullptr;
// Keeps this value until lightScene() asks the connection; the cache's mission chunk is derived
// from it.
U32 SceneLighting::gConnectionMissionCRC = 0xFFFFFFFF;
bool SceneLighting::smUseVertexLighting = false;
SceneLighting::ObjectProxy* (*SceneLighting::smMakeInteriorProxy)(SceneObject*) = nullptr;
U32 (*SceneLighting::smRealMilliseconds)() = Platform::getRealMilliseconds;

namespace {
constexpr const char* kRule = "//-----------------------------------------------";

// One step of the chain, carrying its kind and two indices to the job it was posted to. Either
// index may be one past the end, which the handlers read as the end of a loop.
class lkSceneLightingProcessEvent : public SimEvent {
public:
    lkSceneLightingProcessEvent(U32 lightIndex, S32 objectIndex, U32 kind)
        : mLightIndex(lightIndex), mObjectIndex(objectIndex), mEventKind(kind) {}
    void process(SimObject* target) override {
        if (auto* job = dynamic_cast<SceneLighting*>(target))
            job->processStep(mEventKind, mLightIndex, mObjectIndex);
    }
    U32 mLightIndex;
    S32 mObjectIndex;
    U32 mEventKind;
};

F32 seconds(U32 ms) {
    return F32(ms) / 1000.0f;
}

// A lighting cache is read whole; its light maps are copied out into textures, so the cache and
// the textures together must fit MEM2.
constexpr U32 kMaxCacheFileSize = 16u << 20;

// The cache as the write directory holds it, else as the disc does; null when neither has it.
std::unique_ptr<Stream> openCache(const char* name, std::string& bytes) {
    if (!readWrittenOrResource(name, bytes, kMaxCacheFileSize))
        return nullptr;
    // The stream is handed the address of the caller's string, so that string must stay unchanged
    // and alive for as long as the stream is read.
    return std::make_unique<MemStream>(U32(bytes.size()), bytes.data(), true, false);
}

// Only a file in the write directory can be touched; the disc is read-only.
bool touchCache(const char* name) {
    char host[1024];
    // A cache that exists only on the disc has no file at the write path and ends here.
    if (!ResManager::resolveWritePath(name, host, sizeof(host)) || !std::filesystem::is_regular_file(host))
        return false;
    // Passing an error_code turns a failure into a return value, so light() can warn and carry on.
    std::error_code error;
    std::filesystem::last_write_time(host, std::filesystem::file_time_type::clock::now(), error);
    return !error;
}
} // namespace

// ---- proxies ----

SceneLighting::ObjectProxy::ObjectProxy(SceneObject* object) : mSceneObject(object) {}

// A CRC of 0 counts as failure. light() then drops the object, which also removes it from the
// chunk count and order of the cache.
bool SceneLighting::ObjectProxy::calcValidation() {
    mValidationCRC = getResourceCRC();
    return mValidationCRC != 0;
}

// The base versions of this and getPersistInfo() carry only the CRC across; a proxy with light
// data of its own has to override them to move it.
bool SceneLighting::ObjectProxy::setPersistInfo(PersistInfo::PersistChunk* chunk) {
    mValidationCRC = chunk->mCRC;
    return true;
}

bool SceneLighting::ObjectProxy::getPersistInfo(PersistInfo::PersistChunk* chunk) {
    chunk->mCRC = mValidationCRC;
    return true;
}

// ---- the job ----

SceneLighting::SceneLighting() {
    // The console variables point at statics, so a single registration serves every job.
    static bool registered = false;
    if (!registered) {
        registered = true;
        Con::addVariable("$SceneLighting::terminateLighting", TypeBool, &gTerminateLighting);
        Con::addVariable("$SceneLighting::lightingProgress", TypeF32, &gLightingProgress);
    }
    // Remembers the mode the job starts in; completionTail() compares it with the mode in force at
    // the end.
    smUseVertexLighting = Interior::smUseVertexLighting;
}

SceneLighting::~SceneLighting() {
    if (gLighting == this)
        gLighting = nullptr;
}

// A deleted job stops being the running one, and its progress reads 0, at once: its memory
// waits for the pass's end, by when another job may be running.
void SceneLighting::onRemove() {
    if (gLighting == this)
        gLighting = nullptr;
    gLightingProgress = 0.0f;
    Parent::onRemove();
}

// The atlas terrain's type bit (no class of this program carries it).
constexpr U32 kAtlasType = 0x80;

bool SceneLighting::isInterior(SceneObject* object) {
    return object && (object->getTypeMask() & InteriorObjectType);
}
bool SceneLighting::isTerrain(SceneObject* object) {
    return object && (object->getTypeMask() & TerrainObjectType);
}
bool SceneLighting::isAtlas(SceneObject* object) {
    return object && (object->getTypeMask() & kAtlasType);
}

void SceneLighting::install() {
    gameProcessHooks().lightScene = [](const char* callback, U32 mode) { return lightScene(callback, mode); };
    // The GUI's hooks are fetched, changed and put back as a whole, so the ones set elsewhere
    // survive.
    GuiScene scene = Gui::scene();
    scene.isLighting = [] { return isLighting(); };
    Gui::setScene(scene);
    // LoadOnly means that a missing or stale cache ends in an error message here rather than in a
    // full bake.
    InteriorLMManager::smRelightAfterResurrect = [] { lightScene(nullptr, LoadOnly); };
    smMakeInteriorProxy = [](SceneObject* object) -> ObjectProxy* { return new InteriorProxy(object); };
    lkInteriorAccess::smGetInterior = [](SceneObject* object, U32 detail) -> Interior* {
        auto* instance = dynamic_cast<InteriorInstance*>(object);
        // A wrong object type, an instance that is not loaded or a detail past the last level
        // yields null, so callers must test the result.
        if (!instance || !instance->isLoaded() || detail >= instance->getNumDetailLevels())
            return nullptr;
        return instance->getDetailLevel(detail);
    };
    lkInteriorAccess::smGetSurfaceZone = [](SceneObject* object, U32 surface, Interior* interior) -> S32 {
        auto* instance = dynamic_cast<InteriorInstance*>(object);
        if (!instance || !interior)
            return -1;
        return S32(instance->getSurfaceZone(surface, interior));
    };
}

// Returns true only when a bake has been posted. False is also the answer when the cache supplied
// the lighting, so it does not mean failure by itself. The callback runs after light() either way,
// but not when registration or the connection lookup fails, since both return before it is stored.
bool SceneLighting::lightScene(const char* callback, U32 flags) {
    if (gLighting) {
        Con::errorf("SceneLighting:: forcing restart of lighting!");
        SceneLighting* old = gLighting;
        // Cleared before the delete, so isLighting() is already false while the old job's
        // onRemove() runs. That call also zeroes the progress, which is harmless here because the
        // new job has not reported any yet.
        gLighting = nullptr;
        old->deleteObject();
    }
    SceneLighting* job = new SceneLighting;
    if (!job->registerObject()) {
        Con::errorf("SceneLighting:: Unable to register SceneLighting object!");
        delete job;
        return false;
    }
    auto* connection = dynamic_cast<GameConnection*>(NetConnection::getConnectionToServer());
    if (!connection) {
        Con::errorf("SceneLighting:: no GameConnection");
        job->deleteObject();
        return false;
    }
    connection->addObject(job);
    gLighting = job;
    gTerminateLighting = false;
    gLightingProgress = 0.0f;
    // The name is interned because it is used only when the job ends, many events after the
    // caller's own string may be gone.
    gCompleteCallback = callback ? StringTable->insert(callback) : nullptr;
    gConnectionMissionCRC = connection->getMissionCRC();
    gInteriorLMManager.purgeGLTextures();
    // The completion callback may start another job or delete the connection (and this job).
    Hold hold(job);
    if (job->light(flags))
        return true;
    job->completionTail();
    job->deleteObject();
    return false;
}

void SceneLighting::completionTail() {
    // The job is done: a lightScene from the callback starts a new job rather than restarting
    // this one.
    if (gLighting == this)
        gLighting = nullptr;
    // If the mode was switched while the job ran, neither branch fits what was baked and the light
    // maps are left as they are. Without vertex lighting the textures must be made before the
    // bitmaps they come from are destroyed.
    if (smUseVertexLighting == Interior::smUseVertexLighting) {
        if (!Interior::smUseVertexLighting) {
            gInteriorLMManager.downloadGLTextures();
            gInteriorLMManager.destroyBitmaps();
        } else {
            gInteriorLMManager.destroyTextures();
        }
    }
    // Comes last because the script may start another job, which overwrites the static fields used
    // above.
    if (gCompleteCallback && gCompleteCallback[0])
        Con::executef(1, gCompleteCallback);
}

// Decides by type bits. An atlas object is found by the query in light() but gets null here, so it
// is passed over without a message.
SceneLighting::ObjectProxy* SceneLighting::makeProxy(SceneObject* object) {
    if (isInterior(object)) {
        // The bake follows the field: drawing uses the value the job saw.
        if (auto* instance = dynamic_cast<InteriorInstance*>(object))
            instance->applyGLLightingField();
        return smMakeInteriorProxy ? smMakeInteriorProxy(object) : nullptr;
    }
    if (isTerrain(object)) {
        auto* terrain = new TerrainProxy(object);
        terrain->mJob = this;
        return terrain;
    }
    return nullptr;
}

void SceneLighting::cacheFileName(const char* missionFile, char* out, U32 size) {
    // 255 characters of three bytes at most, and the terminator.
    char mission[255 * 3 + 1];
    utf8CopyCut(mission, sizeof(mission), missionFile ? missionFile : "", 255);
    // "base/fjord.mis" becomes "base/fjord.ml". A name without ".mis" is kept whole, and a null
    // mission file gives just ".ml".
    if (char* dot = std::strstr(mission, ".mis"))
        *dot = '\0';
    // The name always fits the job's 1024 bytes; a smaller buffer keeps whole characters.
    char named[sizeof(mission) + 3];
    std::snprintf(named, sizeof(named), "%s.ml", mission);
    utf8CopyCut(out, size, named);
}

// False covers quite different ends: no scene or light manager, no lights, no usable objects, a
// cache that was loaded, or LoadOnly without a usable cache. In each case lightScene() finishes
// and deletes the job at once.
bool SceneLighting::light(U32 flags) {
    if (!gClientSceneGraph)
        return false;
    auto* manager = dynamic_cast<LightManager*>(gClientSceneGraph->getLightManager());
    if (!manager)
        return false;
    manager->lkRegisterGlobalLights(true);
    LightInfoList lights;
    manager->lkGetAllUnsortedLights(lights);
    mSceneLights.clear();
    mLightCopies.clear();
    for (LightInfo* light : lights) {
        // Each copy has its own allocation, so the pointers in mSceneLights stay valid while this
        // vector grows.
        mLightCopies.push_back(std::make_unique<LightInfo>(*light));
        mSceneLights.push_back(mLightCopies.back().get());
    }
    if (mSceneLights.empty())
        return false;

    SimpleQueryList objects;
    gClientContainer.findObjects(InteriorObjectType | TerrainObjectType | kAtlasType,
                                 SimpleQueryList::insertionCallback, &objects);
    // The order found here becomes the order of the proxies and so of the cache's chunks. If the
    // objects turn up in another order on a later run, the CRC check by position fails and the
    // cache is not used.
    for (SceneObject* object : objects.list) {
        std::unique_ptr<ObjectProxy> proxy(makeProxy(object));
        if (!proxy)
            continue;
        if (!proxy->calcValidation()) {
            Con::errorf("Failed to calculate validation info for object.  Skipped.");
            continue;
        }
        if (!proxy->loadResources()) {
            Con::errorf("Failed to load resources for object.  Skipped.");
            continue;
        }
        mObjectProxies.push_back(std::move(proxy));
    }
    if (mObjectProxies.empty())
        return false;

    cacheFileName(Con::getVariable("$Client::MissionFile"), mCacheFileName, sizeof(mCacheFileName));

    // Either force flag skips this whole block, including the LoadOnly test, so LoadOnly combined
    // with a force flag still bakes.
    if (!(flags & (ForceAlways | ForceWritable))) {
        if (loadPersistInfo(mCacheFileName)) {
            Con::printf(" Successfully loaded mission lighting file: '%s'", mCacheFileName);
            if (!touchCache(mCacheFileName))
                Con::warnf("  Failed to touch file '%s'.  File may be read only.", mCacheFileName);
            return false;
        }
        Con::printf(" failed to load mission lighting file: '%s'", mCacheFileName);
        if (flags & LoadOnly) {
            Con::errorf("Failed to load mission lighting!");
            return false;
        }
    }
    // Reached only when a bake is certain; proxies filled from the cache do not get init().
    for (auto& proxy : mObjectProxies)
        proxy->init();
    postStep(0, 0, -1);
    return true;
}

void SceneLighting::postStep(U32 kind, U32 lightIndex, S32 objectIndex) {
    // The added millisecond puts the step past the time now being simulated towards, so the chain
    // gives way to the main loop instead of running through in one advance.
    Sim::postEvent(this, new lkSceneLightingProcessEvent(lightIndex, objectIndex, kind), Sim::getTargetTime() + 1);
}

void SceneLighting::repaint() {
    if (Canvas)
        Canvas->paint();
}

// A full run goes 0, 6, then for each vector light 7, 9 once per object and once more past the
// last, and 8. A final 7 and 8 past the last light lead to 2 and 3, then 5 repeats through the
// lights of each object, and 4 and 1 close the job. An unknown kind posts nothing, which would end
// the chain.
void SceneLighting::processStep(U32 kind, U32 l, S32 o) {
    switch (kind) {
    case 0:
        lkLightingStartEvent();
        break;
    case 1:
        lkLightingCompleteEvent();
        break;
    case 2:
        lkLKPassSetupEvent();
        break;
    case 3:
        lkLKObjectStartEvent(o);
        break;
    case 4:
        lkLKObjectCompleteEvent(o);
        break;
    case 5:
        lkLKObjectProcessEvent(l, o);
        break;
    case 6:
        lkMGEPassSetupEvent();
        break;
    case 7:
        lkMGELightStartEvent(l);
        break;
    case 8:
        lkMGELightCompleteEvent(l);
        break;
    case 9:
        lkMGELightProcessEvent(l, o);
        break;
    default:
        break;
    }
}

// The first pass fills 0 to 0.5 light by light, the second 0.5 to 1 object by object. With 2
// lights and 3 objects, light 1 and object 1 give (1 * 3 + 1) / 12 = 0.33 in the first pass and
// 0.5 + (1 * 2 + 1) / 12 = 0.75 in the second.
void SceneLighting::updateProgress(bool kitPass, U32 l, S32 o) {
    const U32 L = mSceneLights.size(), N = mPassObjects.size();
    // Guards the divisions below against an empty light or object list.
    if (L * N == 0)
        return;
    const U32 total = L * N;
    if (kitPass)
        gLightingProgress = 0.5f + F32(std::min(U32(o) * L + l, total)) / F32(2 * total);
    else
        gLightingProgress = F32(std::min(l * N + U32(o), total)) / F32(2 * total);
}

void SceneLighting::printObjectLine(const char* indent, S32 o) {
    auto* instance = dynamic_cast<InteriorInstance*>(mPassObjects[U32(o)]->getObject());
    if (instance && instance->getInteriorFile())
        Con::printf("%sLighting interior object %d of %d (%s)...", indent, o + 1, mPassObjects.size(),
                    instance->getInteriorFile());
    else
        Con::printf("%sLighting object %d of %d...", indent, o + 1, mPassObjects.size());
}

void SceneLighting::lkLightingStartEvent() {
    Con::printf("%s", "");
    Con::printf("%s", kRule);
    Con::printf("Lumenar");
    Con::printf("%s", "");
    Con::printf("Starting scene lighting...");
    // The times printed at the end of both passes and of the job count from here, so the second
    // pass's figure includes the first.
    mJobStartMs = smRealMilliseconds();
    lkShadowObjects::lkClearStaticMeshBVPTData();
    for (auto& proxy : mObjectProxies)
        if (!proxy->getObject())
            Con::errorf("   SceneLighting:: missing sceneobject on light start");
    repaint();
    postStep(6);
}

void SceneLighting::lkMGEPassSetupEvent() {
    Con::printf("  Starting MGE based scene lighting...");
    repaint();
    postStep(7, 0);
}

// Only vector lights are worked on in this pass; any other type moves straight on to the next
// light and is left to the second pass.
void SceneLighting::lkMGELightStartEvent(U32 l) {
    if (l >= mSceneLights.size()) {
        postStep(8, l);
        return;
    }
    LightInfo* light = mSceneLights[l];
    if (light->mType != LightInfo::Vector) {
        postStep(7, l + 1);
        return;
    }
    Con::printf("    Lighting with light #%d (MGE vector light)...", l + 1);
    mPassObjects.clear();
    for (auto& proxy : mObjectProxies) {
        SceneObject* object = proxy->getObject();
        if (!object) {
            Con::errorf("      SceneLighting:: missing sceneobject on light start");
            continue;
        }
        // A terrain whose preLight() declines the light is left out of this round. Other objects
        // are listed without being asked and are only reported and counted, since the process step
        // lights terrains alone.
        if (isTerrain(object)) {
            if (proxy->preLight(light))
                mPassObjects.push_back(proxy.get());
        } else {
            mPassObjects.push_back(proxy.get());
        }
    }
    repaint();
    postStep(9, l, 0);
}

void SceneLighting::lkMGELightProcessEvent(U32 l, S32 o) {
    // The step after the last object lands here and closes the light. A light for which no object
    // was listed does so on its first step.
    if (l >= mSceneLights.size() || o < 0 || U32(o) >= mPassObjects.size()) {
        postStep(8, l);
        return;
    }
    printObjectLine("      ", o);
    repaint();
    const U32 start = smRealMilliseconds();
    ObjectProxy* proxy = mPassObjects[U32(o)];
    if (isTerrain(proxy->getObject()))
        proxy->light(mSceneLights[l]);
    updateProgress(false, l, o);
    Con::printf("      Object lighting complete (%3.3f seconds)", seconds(smRealMilliseconds() - start));
    repaint();
    postStep(9, l, o + 1);
}

// Serves both as the end of one light and, with an index past the last light, as the end of the
// pass.
void SceneLighting::lkMGELightCompleteEvent(U32 l) {
    if (l < mSceneLights.size()) {
        repaint();
        postStep(7, l + 1);
        return;
    }
    // Set outright because updateProgress() counts the work before the current object and skipped
    // lights report nothing, so the sum stays short of one half.
    gLightingProgress = 0.5f;
    Con::printf("  MGE based scene lighting complete (%3.3f seconds)", seconds(smRealMilliseconds() - mJobStartMs));
    repaint();
    postStep(2);
}

void SceneLighting::lkLKPassSetupEvent() {
    Con::printf("  Starting Lumenar scene lighting...");
    // Starts again from the full proxy list, which brings back terrains that the first pass left
    // out for its last light.
    mPassObjects.clear();
    for (auto& proxy : mObjectProxies) {
        if (proxy->getObject())
            mPassObjects.push_back(proxy.get());
        else
            Con::errorf("   SceneLighting:: missing sceneobject on light start");
    }
    lkStatistics::lkClear();
    lkStatistics::lkInteriorObjectCount += mPassObjects.size();
    repaint();
    postStep(3, 0, 0);
}

void SceneLighting::lkLKObjectStartEvent(S32 o) {
    if (o < 0 || U32(o) >= mPassObjects.size()) {
        postStep(4, 0, o);
        return;
    }
    printObjectLine("    ", o);
    // Announces all lights to the object before the first one is applied. Unlike in the first
    // pass, the answer of preLight() is ignored.
    for (LightInfo* light : mSceneLights)
        mPassObjects[U32(o)]->preLight(light);
    mObjectStartMs = smRealMilliseconds();
    repaint();
    // Called directly, not posted. The stack does not grow from object to object, because with at
    // least one light the call posts a step and returns, and light() has refused an empty light
    // list.
    lkLKObjectProcessEvent(0, o);
}

void SceneLighting::lkLKObjectProcessEvent(U32 l, S32 o) {
    if (o < 0 || U32(o) >= mPassObjects.size()) {
        kitPassEnd();
        return;
    }
    if (l >= mSceneLights.size()) {
        objectEnd(o);
        return;
    }
    ObjectProxy* proxy = mPassObjects[U32(o)];
    const U32 t0 = smRealMilliseconds();
    // Lights are applied until half a second has gone by, and a light once begun is finished. At
    // 200 ms a light the clock is tested at 0, 200 and 400 ms, so three lights run and the step
    // ends near 600 ms. The unsigned difference stays right when the clock wraps.
    while (l < mSceneLights.size() && smRealMilliseconds() - t0 < 500) {
        LightInfo* light = mSceneLights[l];
        // Vector lights reached the terrains in the first pass, and applying them again would
        // light those twice. The index still advances so that progress keeps count.
        if (!(light->mType == LightInfo::Vector && isTerrain(proxy->getObject())))
            proxy->light(light);
        updateProgress(true, l, o);
        ++l;
    }
    repaint();
    // Posted even when the last light is done; that extra step finds the index past the end and
    // runs objectEnd().
    postStep(5, l, o);
}

void SceneLighting::lkLKObjectCompleteEvent(S32 o) {
    // lkLKObjectStartEvent() posts this step with an index past the last object, which ends the
    // pass.
    if (o < 0 || U32(o) >= mPassObjects.size())
        kitPassEnd();
    else
        objectEnd(o);
}

void SceneLighting::objectEnd(S32 o) {
    Con::printf("    Object lighting complete (%3.3f seconds)", seconds(smRealMilliseconds() - mObjectStartMs));
    mPassObjects[U32(o)]->postLight(true);
    repaint();
    lkLKObjectStartEvent(o + 1);
}

void SceneLighting::kitPassEnd() {
    gLightingProgress = 1.0f;
    Con::printf("  Lumenar scene lighting complete (%3.3f seconds)", seconds(smRealMilliseconds() - mJobStartMs));
    lkStatistics::lkPrint();
    repaint();
    postStep(1);
}

void SceneLighting::lkLightingCompleteEvent() {
    if (Con::getBoolVariable("$pref::sceneLighting::cacheLighting", true)) {
        // Saving comes before completionTail(), which may destroy the light-map bitmaps. A failed
        // save is only reported; the baked lighting stays in use.
        if (!savePersistInfo(mCacheFileName))
            Con::errorf("SceneLighting::light: unable to persist lighting!");
        else
            Con::printf("Successfully saved mission lighting file: '%s'", mCacheFileName);
    }
    lkShadowObjects::lkClearStaticMeshBVPTData();
    Con::printf("Total light map memory: %3.3fM", F32(gInteriorLMManager.getLightMapMemoryUsage()) / 1000000.0f);
    Con::printf("Scene lighting complete (%3.3f seconds)", seconds(smRealMilliseconds() - mJobStartMs));
    Con::printf("%s", kRule);
    Con::printf("%s", "");
    repaint();
    // The callback may delete this job, and deleteObject() below still needs the object to exist.
    Hold hold(this);
    completionTail();
    deleteObject();
}

// Mixing the file version into the mission CRC makes a cache fail when either differs. With
// version 17 (0x11), a CRC of 0x12345678 is stored as 0x12345669; getMissionInfo() must use the
// same formula.
bool SceneLighting::verifyMissionInfo(PersistInfo::PersistChunk* chunk) {
    return chunk && chunk->mChunkType == PersistInfo::PersistChunk::MissionChunkType &&
           chunk->mCRC == (gConnectionMissionCRC ^ PersistInfo::smFileVersion);
}

bool SceneLighting::getMissionInfo(PersistInfo::PersistChunk* chunk) {
    if (!chunk || chunk->mChunkType != PersistInfo::PersistChunk::MissionChunkType)
        return false;
    chunk->mCRC = gConnectionMissionCRC ^ PersistInfo::smFileVersion;
    return true;
}

SceneLighting::CacheRead SceneLighting::readCache(const char* fileName, PersistInfo& info) {
    // Declared before the stream that reads from it, so it is destroyed after it.
    std::string bytes;
    std::unique_ptr<Stream> stream;
    bool ok = false;
    const bool held = Con::loadOrRefuse(fileName, [&] {
        stream = openCache(fileName, bytes);
        ok = stream && info.read(*stream);
    });
    // Tested before the stream, since a refused load may have stopped with the stream either open
    // or still null.
    if (!held)
        return CacheRead::Refused;
    if (!stream)
        return CacheRead::Missing;
    return ok ? CacheRead::Read : CacheRead::Damaged;
}

bool SceneLighting::loadPersistInfo(const char* fileName) {
    PersistInfo info;
    switch (readCache(fileName, info)) {
    case CacheRead::Missing:
        Con::printf("loadPersistInfo: failed to open stream");
        return false;
    case CacheRead::Damaged:
        Con::printf("loadPersistInfo: failed to read stream");
        return false;
    case CacheRead::Refused:
        return false;
    case CacheRead::Read:
        break;
    }
    // Relies on a successful read() having delivered at least one chunk, as the format demands.
    if (!verifyMissionInfo(info.mChunks[0])) {
        Con::printf("loadPersistInfo: failed verifyMissionInfo");
        return false;
    }
    // The extra one is the mission chunk: 5 proxies need exactly 6 chunks, and proxy i matches
    // chunk i + 1.
    if (info.mChunks.size() != mObjectProxies.size() + 1) {
        Con::printf("loadPersistInfo: size mismatch");
        return false;
    }
    // All chunks are checked before the first is applied, so a mismatch in a late object leaves
    // the earlier ones untouched.
    for (U32 i = 0; i < mObjectProxies.size(); ++i)
        if (!mObjectProxies[i]->isValidChunk(info.mChunks[i + 1])) {
            Con::printf("loadPersistInfo: invalid chunk %d", i);
            return false;
        }
    for (U32 i = 0; i < mObjectProxies.size(); ++i)
        if (!mObjectProxies[i]->setPersistInfo(info.mChunks[i + 1])) {
            Con::printf("loadPersistInfo: setPersistInfo failed %d", i);
            return false;
        }
    return true;
}

bool SceneLighting::savePersistInfo(const char* fileName) {
    if (!ResourceManager)
        return false;
    PersistInfo info;
    auto* mission = new PersistInfo::MissionChunk;
    info.mChunks.push_back(mission);
    getMissionInfo(mission);
    // One chunk per proxy, in proxy order. An object that has vanished since the bake fails both
    // type tests and gives up the whole save, because leaving its chunk out would shift the ones
    // after it.
    for (auto& proxy : mObjectProxies) {
        SceneObject* object = proxy->getObject();
        PersistInfo::PersistChunk* chunk = nullptr;
        if (isInterior(object))
            chunk = new PersistInfo::InteriorChunk;
        else if (isTerrain(object))
            chunk = new PersistInfo::TerrainChunk;
        else
            return false;
        // Put into info before it is filled, so the early return below does not leave it without a
        // holder.
        info.mChunks.push_back(chunk);
        if (!proxy->getPersistInfo(chunk))
            return false;
    }
    // Written only when every chunk could be filled, so a failed save leaves no file behind.
    Stream* stream = ResourceManager->openFileForWrite(fileName);
    if (!stream)
        return false;
    const bool ok = info.write(*stream);
    delete stream;
    return ok;
}
