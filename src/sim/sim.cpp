/*
 * Builds and tears down the object world, finds objects in it, and decides when the memory of
 * deleted ones may go. Start-up creates the two dictionaries, the root group and then the named
 * sets and groups inside it; shutdown deletes the root, frees the waiting objects and only then
 * drops the dictionaries. Look-ups go through those dictionaries and find nothing while they are
 * absent. Two counters, of open release points and of busy sections, control releases between
 * events.
 */
#include "sim/sim.h"

#include "console/console.h"
#include "console/objectModel.h"
#include "sim/releasePoints.h"
#include "sim/simDataBlock.h"
#include "sim/simDictionary.h"
#include "sim/simSet.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Sim {

U32 gNextObjectId = DynamicObjectIdFirst;
SimGroup* gRootGroup = nullptr;
SimIdDictionary* gIdDictionary = nullptr;
SimManagerNameDictionary* gNameDictionary = nullptr;
U32 gLookupGeneration = 0;

SimSet* gActiveActionMapSet = nullptr;
SimSet* gGhostAlwaysSet = nullptr;
SimSet* gLightSet = nullptr;
SimSet* gWayPointSet = nullptr;
SimSet* gfxReplicatorSet = nullptr;
SimSet* gfxFoliageSet = nullptr;
SimGroup* gActionMapGroup = nullptr;
SimGroup* gClientGroup = nullptr;
SimGroup* gGuiGroup = nullptr;
SimGroup* gScriptClassGroup = nullptr;
SimGroup* gGuiDataGroup = nullptr;
SimGroup* gTCPGroup = nullptr;
SimGroup* gClientConnectionGroup = nullptr;
SimGroup* gChunkFileGroup = nullptr;
SimSet* gBehaviorSet = nullptr;
SimDataBlockGroup* gDataBlockGroup = nullptr;
SimSet* glkMissionLightingFilterSet = nullptr;

namespace {

// Needs the root group in place, since each new object is registered under its name and then added
// there.
template <class T> T* makeNamed(T*& global, const char* name) {
    global = new T;
    global->registerObject(name);
    gRootGroup->addObject(global);
    global->setEngineOwned();
    return global;
}

} // namespace

void initRoot() {
    gIdDictionary = new SimIdDictionary;
    gNameDictionary = new SimManagerNameDictionary;
    gRootGroup = new SimGroup;
    // Id and name are set before registration, so the root enters under its fixed id.
    gRootGroup->setId(RootGroupId);
    gRootGroup->assignName("RootGroup");
    gRootGroup->registerObject();
    gRootGroup->setEngineOwned();
    gNextObjectId = DynamicObjectIdFirst;
}

// The order matters: class records must be ready before the first object exists, and the root must
// exist before makeNamed adds to it.
void init() {
    if (!AbstractClassRep::initialized)
        initializeClassRegistry();
    initEventQueue();
    initRoot();
    makeNamed(gActiveActionMapSet, "ActiveActionMapSet");
    makeNamed(gGhostAlwaysSet, "GhostAlwaysSet");
    makeNamed(gLightSet, "LightSet");
    makeNamed(gWayPointSet, "WayPointSet");
    makeNamed(gfxReplicatorSet, "fxReplicatorSet");
    makeNamed(gfxFoliageSet, "fxFoliageSet");
    makeNamed(gActionMapGroup, "ActionMapGroup");
    makeNamed(gClientGroup, "ClientGroup");
    makeNamed(gGuiGroup, "GuiGroup");
    makeNamed(gScriptClassGroup, "ScriptClassGroup");
    makeNamed(gGuiDataGroup, "GuiDataGroup");
    makeNamed(gTCPGroup, "TCPGroup");
    makeNamed(gClientConnectionGroup, "ClientConnectionGroup");
    makeNamed(gChunkFileGroup, "ChunkFileGroup");
    makeNamed(gBehaviorSet, "BehaviorSet");
    makeNamed(gDataBlockGroup, "DataBlockGroup");
    makeNamed(glkMissionLightingFilterSet, "lkMissionLightingFilterSet");
}

void shutdownRoot() {
    if (gRootGroup)
        gRootGroup->deleteObject();
    // The members go while the dictionaries are still there for what their destructors delete.
    releaseDeferred();
    // The globals are cleared only after the release above, so destructors run by it still see
    // them set, though the objects may already be deleted.
    gRootGroup = nullptr;
    gActiveActionMapSet = gGhostAlwaysSet = gLightSet = gWayPointSet = nullptr;
    gfxReplicatorSet = gfxFoliageSet = gBehaviorSet = glkMissionLightingFilterSet = nullptr;
    gActionMapGroup = gClientGroup = gGuiGroup = gScriptClassGroup = gGuiDataGroup = nullptr;
    gTCPGroup = gClientConnectionGroup = gChunkFileGroup = nullptr;
    gDataBlockGroup = nullptr;
    delete gNameDictionary;
    gNameDictionary = nullptr;
    delete gIdDictionary;
    gIdDictionary = nullptr;
    // What a text found before no longer holds, so the change is counted here as well.
    gLookupGeneration++;
}

// The objects go while the event queue still exists. Resetting the data block counters lets a
// later init number from the start again.
void shutdown() {
    shutdownRoot();
    shutdownEventQueue();
    SimDataBlock::sNextObjectId = DataBlockObjectIdFirst;
    SimDataBlock::sNextModifiedKey = 0;
}

void releaseDeferred() {
    SimObject::releaseDeferredObjects();
}

U32 getDeferredCount() {
    return SimObject::deferredObjectCount();
}

namespace {
U32 gOpenReleasePoints = 0;
// A count rather than a flag, because busy sections nest: a simulation event inside a game event
// raises it to 2, and the points stay closed until both have ended.
U32 gBusy = 0;
} // namespace

// Made inside something busy, it opens nothing and remembers that, so its destructor does not
// lower a count it never raised.
ReleasePoints::ReleasePoints() : mOpened(gBusy == 0) {
    if (mOpened)
        ++gOpenReleasePoints;
}

ReleasePoints::~ReleasePoints() {
    if (mOpened)
        --gOpenReleasePoints;
}

Busy::Busy() {
    ++gBusy;
}

Busy::~Busy() {
    --gBusy;
}

bool atReleasePoint() {
    return gOpenReleasePoints != 0 && gBusy == 0;
}

void releaseBetweenEvents() {
    if (atReleasePoint())
        releaseDeferred();
}

// The count of objects made so far marks the start of the loop; endOfPass passes it on to tell the
// loop's own objects from older ones.
NestedLoop::NestedLoop() : mMade(Con::gObjectsMade.load(std::memory_order_relaxed)) {}

void NestedLoop::endOfPass() const {
    SimObject::releaseDeletedSince(mMade, nullptr, nullptr);
}

bool isInitialized() {
    return gRootGroup != nullptr;
}

SimGroup* getRootGroup() {
    return gRootGroup;
}

SimDataBlockGroup* getDataBlockGroup() {
    return gDataBlockGroup;
}

SimGroup* getChunkFileGroup() {
    return gChunkFileGroup;
}

SimObject* findObject(U32 id) {
    return gIdDictionary ? gIdDictionary->find(id) : nullptr;
}

namespace {
// The id named by the leading digits of a text, as an unsigned long saturating on overflow, cut
// to 32 bits. Scripts name objects by id on every field access, so this does not go through the
// C library's locale-aware parser. An id too large for 32 bits names no object (0), rather than
// whatever its low bits name. end receives where the digits stop.
U32 parseObjectId(const char* text, const char*& end) {
    U64 value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + U64(*text - '0');
        // Checked after each digit, so the 64-bit value cannot overflow: "4294967295" is still
        // accepted, while "4294967296" gives 0.
        if (value > 0xFFFFFFFFull) {
            // The remaining digits are skipped so that end still points past the whole number and
            // a path after it is found.
            while (*text >= '0' && *text <= '9')
                ++text;
            end = text;
            return 0;
        }
    }
    end = text;
    return U32(value);
}
} // namespace

// Takes three forms: "/a/b" is resolved from the root group, "1091/gun" starts at the object with
// that id, and "name/gun" at the object with that global name. The first part is resolved here,
// and the rest goes to that object's own findObject.
SimObject* findObject(const char* text) {
    if (!text)
        return nullptr;
    if (*text == '/')
        return gRootGroup ? gRootGroup->findObject(text + 1) : nullptr;
    if (*text >= '0' && *text <= '9') {
        const char* end;
        U32 id = parseObjectId(text, end);
        // Whatever follows the digits up to a slash is ignored, as the id parser always did.
        const char* slash = *end ? std::strchr(end, '/') : nullptr;
        SimObject* object = findObject(id);
        // Without a slash the object itself is the answer, or null when the id is unknown.
        if (!slash || !object)
            return object;
        return object->findObject(slash + 1);
    }
    const char* slash = std::strchr(text, '/');
    const char* name;
    if (!slash) {
        name = Con::internLookup(text);
    } else {
        // The look-up needs a terminated string, so the part before the slash is copied out.
        std::string component(text, size_t(slash - text));
        name = Con::internLookup(component.c_str());
    }
    // The dictionary is searched by interned name, so without one there is nothing to look for.
    if (!name || !gNameDictionary)
        return nullptr;
    SimObject* object = gNameDictionary->find(name);
    if (!slash || !object)
        return object;
    return object->findObject(slash + 1);
}

void dumpSet(SimSet* set, U32 indent) {
    if (!set)
        return;
    // Three spaces a level: members of a set inside the root's set are listed with 3, those one
    // deeper with 6.
    std::string pad(size_t(indent) * 3, ' ');
    for (U32 i = 0; i < set->size(); i++) {
        SimObject* member = set->at(i);
        Con::printf("%s%s:%s", pad.c_str(), member->getClassName(),
                    member->getName() ? member->getName() : "<UNNAMED>");
        if (SimSet* inner = dynamic_cast<SimSet*>(member))
            dumpSet(inner, indent + 1);
    }
}

void dumpObjects() {
    SimSet* root = nullptr;
    // The root is looked up by id, so before start-up or after shutdown nothing is listed.
    if (findObject(RootGroupId, root))
        dumpSet(root, 0);
}

} // namespace Sim
