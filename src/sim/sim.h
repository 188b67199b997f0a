// The simulation: start-up and shutdown, the root group and the named sets and groups, object
// look-up by id, name and path, and the event queue with its clock.
#pragma once

#include "platform/types.h"

class SimObject;
class SimSet;
class SimGroup;
class SimDataBlockGroup;
class SimEvent;
class SimIdDictionary;
class SimManagerNameDictionary;

namespace Sim {

enum : U32 {
    DataBlockObjectIdFirst = 3,
    DataBlockObjectIdLast = 1026,
    MessageObjectIdFirst = 1027,
    MessageObjectIdLast = 1089,
    DynamicObjectIdFirst = 1091,
    RootGroupId = 0xFFFFFFFF,
};

extern U32 gNextObjectId;
extern SimGroup* gRootGroup;
extern SimIdDictionary* gIdDictionary;
extern SimManagerNameDictionary* gNameDictionary;
// Changes whenever the id or global name dictionary changes: what a text finds may differ.
extern U32 gLookupGeneration;

extern SimSet* gActiveActionMapSet;
extern SimSet* gGhostAlwaysSet;
extern SimSet* gLightSet;
extern SimSet* gWayPointSet;
extern SimSet* gfxReplicatorSet;
extern SimSet* gfxFoliageSet;
extern SimGroup* gActionMapGroup;
extern SimGroup* gClientGroup;
extern SimGroup* gGuiGroup;
extern SimGroup* gScriptClassGroup;
extern SimGroup* gGuiDataGroup;
extern SimGroup* gTCPGroup;
extern SimGroup* gClientConnectionGroup;
extern SimGroup* gChunkFileGroup;
extern SimSet* gBehaviorSet;
extern SimDataBlockGroup* gDataBlockGroup;
extern SimSet* glkMissionLightingFilterSet;

// Finishes the console types and then the class records (namespaces, fields, network ids).
// Runs after the script system's start-up and before the first object is created; later calls
// do nothing more.
void initializeClassRegistry();

void init();
void shutdown();
void initRoot();
void shutdownRoot();
bool isInitialized();

SimGroup* getRootGroup();
SimDataBlockGroup* getDataBlockGroup();
SimGroup* getChunkFileGroup();

// A deleted object's shell waits on a list until no engine frame can hold it: between the events
// of a pass (releasePoints.h) and at the end of each pass and at shutdown, where releaseDeferred
// frees the list in full, again while the destructors delete more; one that the running script
// made itself goes at that script's next object or call (SimObject::releaseDeletedSince). Its
// fields go at deletion.
void releaseDeferred();
// Objects whose memory waits on the list.
U32 getDeferredCount();

SimObject* findObject(U32 id);
SimObject* findObject(const char* text);

template <class T> bool findObject(U32 id, T*& out) {
    out = dynamic_cast<T*>(findObject(id));
    return out != nullptr;
}

template <class T> bool findObject(const char* text, T*& out) {
    out = dynamic_cast<T*>(findObject(text));
    return out != nullptr;
}

// Listing of a set's members with their classes and names, members of member sets indented.
void dumpSet(SimSet* set, U32 indent);
void dumpObjects();

// Event queue and clock.
void initEventQueue();
void shutdownEventQueue();
U32 postEvent(SimObject* destination, SimEvent* event, U32 time);
void cancelEvent(U32 sequence);
void cancelPendingEvents(SimObject* object);
bool isEventPending(U32 sequence);
S32 getEventTimeLeft(U32 sequence);
S32 getScheduleDuration(U32 sequence);
S32 getTimeSinceStart(U32 sequence);
void advanceToTime(U32 target);
void advanceTime(U32 delta);
U32 getCurrentTime();
U32 getTargetTime();

} // namespace Sim
