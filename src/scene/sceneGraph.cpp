/*
 * Tracks which zones the scene's objects lie in and reports, for a viewpoint, the objects in scope
 * for a connection. Zone managers register for consecutive zone numbers, and a zone's list starts
 * with a head entry naming its manager. A reference ties an object to one zone and sits in two
 * chains at once, the zone's and the object's. Rezoning asks the managers for an object's zones
 * and rebuilds its references. Scoping finds the viewpoint's zone, lets managers mark zones in a
 * table, then sweeps the marked lists. The manager registered first is taken as the outermost one.
 */
#include "scene/sceneGraph.h"

#include <algorithm>
#include <vector>

#include "console/console.h"
#include "net/netConnection.h"
#include "scene/objectTypes.h"
#include "gfx/gBitmap.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneRoot.h"

F32 SceneGraph::smVisibleDistanceMod = 1.0f;
bool SceneGraph::useSpecial = false;
U32 SceneGraph::smStateKey = 0;
U32 SceneGraph::smRenderCount = 0;
bool (*SceneGraph::smIsDecalManager)(SceneObject*) = nullptr;
void (*SceneGraph::smObjectInScope)(NetConnection*, SceneObject*) = [](NetConnection* c, SceneObject* o) {
    c->objectInScope(o);
};

SceneLightManager* (*SceneGraph::smCreateLightManager)() = nullptr;
void (*SceneGraph::smDetailBegin)() = nullptr;
void (*SceneGraph::smDetailEnd)() = nullptr;

SceneGraph::SceneGraph(bool isClient) : mIsClient(isClient) {
    if (smCreateLightManager)
        mLightManager = smCreateLightManager();
    // The client draws its fog from its first frame, whatever a mission has taken by then: the
    // fog bitmap is of fixed size and is taken with the graph.
    if (isClient)
        fogBitmap();
}

SceneGraph::~SceneGraph() {
    mZoneIdEnd = 0;
    mActiveZoneCount = 0;
    // Only the heads are deleted, because they were made with new; the references behind them come
    // from the pool. Slots of unregistered zones are null, which delete accepts.
    for (U32 i = 0; i < mZoneLists.size(); i++)
        delete mZoneLists[i];
    delete mLightManager;
    // The texture refers to the bitmap, so its handle is dropped before the bitmap is deleted.
    mFogTexture = TextureHandle();
    delete mFogBitmap;
}

// ---- membership ----

bool SceneGraph::addObjectToScene(SceneObject* obj) {
    const U32 type = obj->getTypeMask();
    if (type & TerrainObjectType)
        if (SceneTerrain* terrain = dynamic_cast<SceneTerrain*>(obj))
            mCurrentTerrain = terrain;
    if (type & EnvironmentObjectType)
        if (SceneSky* sky = dynamic_cast<SceneSky*>(obj))
            mCurrentSky = sky;
    if ((type & DecalManagerObjectType) && smIsDecalManager && smIsDecalManager(obj))
        mCurrentDecalManager = obj;
    if (type & WaterObjectType)
        addToWaterList(obj);
    return obj->onSceneAdd(this);
}

void SceneGraph::removeObjectFromScene(SceneObject* obj) {
    if (!obj->getSceneManager())
        return;
    // Only the current terrain is forgotten. If A was added and then B, removing A leaves B
    // current, while removing B leaves none, even with A still in the scene.
    if (mCurrentTerrain && static_cast<SceneObject*>(mCurrentTerrain) == obj)
        mCurrentTerrain = nullptr;
    if (mCurrentSky && static_cast<SceneObject*>(mCurrentSky) == obj)
        mCurrentSky = nullptr;
    if (mCurrentDecalManager == obj)
        mCurrentDecalManager = nullptr;
    if (obj->getTypeMask() & WaterObjectType)
        removeFromWaterList(obj);
    obj->onSceneRemove();
}

void SceneGraph::getWaterObjectList(SimpleQueryList& list) const {
    list.list.setSize(mWaterObjects.size());
    for (U32 i = 0; i < mWaterObjects.size(); i++)
        list.list[i] = mWaterObjects[i];
}

void SceneGraph::removeFromWaterList(SceneObject* obj) {
    for (U32 i = 0; i < mWaterObjects.size(); i++)
        if (mWaterObjects[i] == obj) {
            mWaterObjects.erase(i);
            return;
        }
}

void SceneGraph::setFogVolumes(U32 count, const FogVolume* volumes) {
    mFogVolumeCount = std::min(count, 3u);
    for (U32 i = 0; i < mFogVolumeCount; i++)
        mFogVolumes[i] = volumes[i];
}

// ---- reference pool ----

void SceneGraph::addRefPoolBlock() { mRefPool.addBlock(); }

SceneObjectRef* SceneGraph::allocateObjectRef() { return mRefPool.allocate(); }

void SceneGraph::freeObjectRef(SceneObjectRef* ref) { mRefPool.release(ref); }

// ---- zones ----

bool SceneGraph::isSceneRoot(const SceneObject* obj) const { return dynamic_cast<const SceneRoot*>(obj) != nullptr; }

void SceneGraph::rezoneOverlapping(SceneObject* manager) {
    SimpleQueryList found;
    getContainer().findObjects(manager->getWorldBox(), 0xFFFFFFFF, SimpleQueryList::insertionCallback, &found);
    for (U32 i = 0; i < found.list.size(); i++) {
        SceneObject* obj = found.list[i];
        if (obj && obj != manager && obj->getSceneManager() == this)
            rezoneObject(obj);
    }
}

void SceneGraph::registerZones(SceneObject* manager, U32 count) {
    // Zone numbers are indices into mZoneLists and are not reused after a manager leaves. A first
    // manager with 1 zone gets 0, a second with 4 gets 1 to 4, and a third starts at 5 even if the
    // second has gone.
    const U32 first = mZoneIdEnd;
    mZoneIdEnd += count;
    mActiveZoneCount += count;
    for (U32 i = 0; i < count; i++) {
        SceneObjectRef* head = new SceneObjectRef;
        head->object = manager;
        mZoneLists.push_back(head);
    }
    mZoneManagers.push_back(ZoneManager{manager, first, count});
    // Set before the rezone below, which may call back into this manager for zone numbers that
    // count across the whole graph.
    manager->mZoneRangeStart = first;
    rezoneOverlapping(manager);
}

void SceneGraph::unregisterZones(SceneObject* manager) {
    U32 index = 0;
    while (index < mZoneManagers.size() && mZoneManagers[index].object != manager)
        index++;
    if (index == mZoneManagers.size())
        return;
    const ZoneManager zm = mZoneManagers[index];
    for (U32 zone = zm.firstZone; zone < zm.firstZone + zm.zoneCount; zone++) {
        SceneObjectRef* head = mZoneLists[zone];
        // The slot stays, as null, so that the numbers of later zones still match their positions.
        mZoneLists[zone] = nullptr;
        // The whole zone list is going, so its own links need no mending; each reference is only
        // cut out of its object's chain. The next pointer is read first because the reference
        // returns to the pool.
        for (SceneObjectRef* ref = head ? head->nextInBin : nullptr; ref;) {
            SceneObjectRef* next = ref->nextInBin;
            SceneObject* obj = ref->object;
            for (SceneObjectRef** link = &obj->mZoneRefHead; *link; link = &(*link)->nextInObj)
                if (*link == ref) {
                    *link = ref->nextInObj;
                    break;
                }
            // The count is unsigned, and lowering it from zero would wrap to a huge number.
            if (obj->mNumCurrZones)
                obj->mNumCurrZones--;
            ref->zone = 0xFFFFFFFF;
            freeObjectRef(ref);
            ref = next;
        }
        delete head;
    }
    mActiveZoneCount -= zm.zoneCount;
    mZoneManagers.erase(index);
    manager->mZoneRangeStart = 0xFFFFFFFF;
    if (!isSceneRoot(manager))
        rezoneOverlapping(manager);
}

bool SceneGraph::alreadyManagingZones(SceneObject* obj) const {
    for (U32 i = 0; i < mZoneManagers.size(); i++)
        if (mZoneManagers[i].object == obj)
            return true;
    return false;
}

SceneObject* SceneGraph::getZoneOwner(U32 zone) const {
    return zone < mZoneLists.size() && mZoneLists[zone] ? mZoneLists[zone]->object : nullptr;
}

void SceneGraph::findZone(const Point3F& point, SceneObject*& owner, U32& zone) {
    zone = 0;
    owner = mZoneManagers.empty() ? nullptr : mZoneManagers[0].object;
    bool found = true;
    // Each step moves to a zone of a later-nested manager; a manager answers at most once per
    // zone it lies in, so the walk ends after at most one step per manager.
    for (U32 steps = 0; found && steps <= mZoneManagers.size(); steps++) {
        found = false;
        for (U32 i = 1; i < mZoneManagers.size(); i++) {
            SceneObject* mgr = mZoneManagers[i].object;
            // A manager is asked only if the first reference in its chain names the current zone,
            // and an answer of 0 means the point is not inside it. From zone 0, a building lying
            // in zone 0 may answer 3; the next round looks for managers lying in zone 3 and,
            // finding none, stops there.
            if (!mgr->mZoneRefHead || mgr->mZoneRefHead->zone != zone || mgr == owner)
                continue;
            const U32 z = mgr->getPointZone(point);
            if (z != 0) {
                zone = z;
                owner = mgr;
                found = true;
                break;
            }
        }
    }
}

void SceneGraph::releaseZoneRefs(SceneObject* obj) {
    for (SceneObjectRef* ref = obj->mZoneRefHead; ref;) {
        SceneObjectRef* next = ref->nextInObj;
        // The zone's chain is linked both ways, so a reference leaves it without a search. The
        // object's zone count is not touched here; callers reset it themselves.
        if (ref->prevInBin)
            ref->prevInBin->nextInBin = ref->nextInBin;
        if (ref->nextInBin)
            ref->nextInBin->prevInBin = ref->prevInBin;
        freeObjectRef(ref);
        ref = next;
    }
    obj->mZoneRefHead = nullptr;
}

void SceneGraph::rezoneObject(SceneObject* obj) {
    releaseZoneRefs(obj);
    U32 zones[csmMaxZonesPerObject];
    U32 count = 0;
    const Box3F& box = obj->getWorldBox();
    // Managers are asked from the newest to the oldest, and one that returns false ends the
    // search, so the older ones, the first included, may never be consulted.
    for (S32 i = S32(mZoneManagers.size()) - 1; i >= 0; i--) {
        SceneObject* mgr = mZoneManagers[i].object;
        if (mgr == obj)
            continue;
        if (!isSceneRoot(mgr)) {
            if (!box.isOverlapped(mgr->getWorldBox()) || box.isContained(mgr->getWorldBox()))
                continue;
        }
        U32 got[csmMaxZonesPerObject];
        U32 n = 0;
        const bool goOn = mgr->getOverlappingZones(obj, got, &n);
        n = std::min(n, csmMaxZonesPerObject);
        // Zones beyond the limit are dropped: if the limit were 100, with 95 held and 10 offered,
        // 5 would be copied. The search still goes on unless the manager ended it.
        if (count + n > csmMaxZonesPerObject) {
            Con::errorf("Zone Overflow!  Object will NOT render correctly.  Copying out as many as possible");
            n = csmMaxZonesPerObject - count;
        }
        for (U32 k = 0; k < n; k++)
            zones[count++] = got[k];
        if (!goOn)
            break;
    }
    obj->mNumCurrZones = 0;
    for (U32 k = 0; k < count; k++) {
        const U32 zone = zones[k];
        if (zone >= mZoneLists.size() || !mZoneLists[zone])
            continue;
        SceneObjectRef* head = mZoneLists[zone];
        SceneObjectRef* ref = allocateObjectRef();
        ref->object = obj;
        ref->zone = zone;
        // The head entry is always there, so only the following entry needs a null test.
        ref->prevInBin = head;
        ref->nextInBin = head->nextInBin;
        if (head->nextInBin)
            head->nextInBin->prevInBin = ref;
        head->nextInBin = ref;
        // Inserting at the front reverses the order: zones 3 and 4 leave 4 at the head of the
        // object's chain. That matters because findZone and scopeScene read only this first
        // reference to tell where a manager lies.
        ref->nextInObj = obj->mZoneRefHead;
        obj->mZoneRefHead = ref;
        obj->mNumCurrZones++;
    }
}

void SceneGraph::zoneInsert(SceneObject* obj) {
    rezoneObject(obj);
    // The object's own references come first; then whatever overlaps it is placed again, since it
    // may now belong in this object's zones.
    if (obj->isManagingZones())
        rezoneOverlapping(obj);
}

void SceneGraph::zoneRemove(SceneObject* obj) {
    obj->mNumCurrZones = 0;
    releaseZoneRefs(obj);
}

// ---- scoping ----

void SceneGraph::scopeScene(const Point3F& position, F32 distance, NetConnection* connection) {
    SceneObject* owner;
    U32 zone;
    findZone(position, owner, zone);
    if (!owner)
        return;
    // One byte per zone number ever handed out, all unmarked at first. The zone found above is not
    // marked here; that is left to the managers' scopeObject calls.
    std::vector<U8> marked(mZoneIdEnd, 0);
    // vector<bool> cannot hand out a bool*, so the table is bytes read as bools.
    bool* table = reinterpret_cast<bool*>(marked.data());
    // A fresh key makes every older stamp stale, so no visited flags have to be cleared between
    // passes.
    smStateKey++;
    auto inScope = [&](SceneObject* obj) {
        if (obj->isScopeable())
            smObjectInScope(connection, obj);
    };

    SceneObject* walk = owner;
    // The walk goes outward from the manager holding the viewpoint, through the owner of the zone
    // each manager lies in, while scopeObject returns true. These managers are reported without a
    // distance test, and the guard ends the walk should the ownership form a loop.
    for (U32 guard = 0; walk && guard <= mZoneManagers.size(); guard++) {
        inScope(walk);
        walk->setLastState(nullptr, smStateKey);
        if (!walk->scopeObject(position, distance, table))
            break;
        if (walk->getNumCurrZones() != 1)
            Con::errorf("Error, must have one and only one zone to be a traversal root.  %s has %d",
                        walk->getName() ? walk->getName() : "", S32(walk->getNumCurrZones()));
        walk = walk->mZoneRefHead ? getZoneOwner(walk->mZoneRefHead->zone) : nullptr;
    }

    // Managers off that walk get one pass, in order of registration, and can mark more zones if
    // their own zone is marked. Zones marked by manager 2 can thus bring in manager 3 but not
    // manager 1, which has had its turn.
    for (U32 i = 1; i < mZoneManagers.size(); i++) {
        SceneObject* mgr = mZoneManagers[i].object;
        if (mgr->mLastStateKey == smStateKey || !mgr->mZoneRefHead)
            continue;
        const U32 z = mgr->mZoneRefHead->zone;
        if (z < mZoneIdEnd && table[z])
            mgr->scopeObject(position, distance, table);
    }

    for (U32 z = 0; z < mZoneIdEnd; z++) {
        if (!table[z] || !mZoneLists[z])
            continue;
        for (SceneObjectRef* ref = mZoneLists[z]->nextInBin; ref; ref = ref->nextInBin) {
            SceneObject* obj = ref->object;
            if (obj->mLastStateKey == smStateKey)
                continue;
            // Stamped before the tests below, so an object lying in several marked zones is
            // examined once, even when it is rejected.
            obj->mLastStateKey = smStateKey;
            if (!obj->isScopeable())
                continue;
            const SphereF& s = obj->getWorldSphere();
            // The squared test settles objects whose centre is in range without a square root.
            // Otherwise the sphere's near side counts: at distance 100, a centre 110 away with
            // radius 15 gives 95 and is in scope.
            const F32 d2 = (s.center - position).lenSquared();
            if (d2 < distance * distance || (s.center - position).len() - s.radius < distance)
                smObjectInScope(connection, obj);
        }
    }
}
