// Script functions and methods of SimObject, SimSet and SimGroup, and the global object functions.
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/unicode.h"
#include "sim/consoleTypes.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"
#include "sim/simDataBlock.h"
#include "sim/simEvent.h"
#include "sim/simFieldDictionary.h"
#include "sim/simSet.h"
#include "sim/textConvert.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace Sim {
// Referenced from the class registration so that these records are always linked in.
void linkConsoleMethods() {}
} // namespace Sim

namespace {

// A delay text as milliseconds: negative gives 0, 2^32 or more the largest count.
U32 delayToMs(const char* text) {
    return ScriptNumber::saturateToU32(textToFloat(text));
}

} // namespace

//-----------------------------------------------------------------------------
// Global functions

ConsoleFunction(nameToID, S32, 2, 2, "") {
    // A miss gives -1 here, while findObjectByInternalName answers 0, so a script cannot use one
    // test for both.
    SimObject* object = Sim::findObject(argv[1]);
    return object ? S32(object->getId()) : -1;
}

ConsoleFunction(isObject, bool, 2, 2, "") {
    // These two texts are answered without a lookup. The comparison is exact, so a text such as 00
    // still goes on to findObject.
    if (!std::strcmp(argv[1], "0") || !std::strcmp(argv[1], ""))
        return false;
    return Sim::findObject(argv[1]) != nullptr;
}

ConsoleFunction(cancel, void, 2, 2, "") {
    // Handles are U32 sequences that schedule returns as S32, hence the cast back. A sequence that
    // is no longer pending is ignored by cancelEvent, so a script may cancel a call that has
    // already run.
    Sim::cancelEvent(U32(textToInt(argv[1])));
}

ConsoleFunction(isEventPending, bool, 2, 2, "") {
    // An event leaves the queue before it is processed, so a scheduled call that asks about its
    // own handle gets false.
    return Sim::isEventPending(U32(textToInt(argv[1])));
}

ConsoleFunction(getEventTimeLeft, S32, 2, 2, "") {
    // An event that is not pending gives 0, the same as one due right now; isEventPending tells
    // the two apart.
    return Sim::getEventTimeLeft(U32(textToInt(argv[1])));
}

ConsoleFunction(getScheduleDuration, S32, 2, 2, "") {
    // This is due time minus posting time, so it stays the same while the event waits. An event
    // posted at 1000 and due at 1500 gives 500 throughout, and 0 once it has left the queue.
    return Sim::getScheduleDuration(U32(textToInt(argv[1])));
}

ConsoleFunction(getTimeSinceStart, S32, 2, 2, "") {
    // Counts up from the posting time, and falls to 0 once the event is no longer pending. For a
    // waiting event, this value and getEventTimeLeft add up to getScheduleDuration.
    return Sim::getTimeSinceStart(U32(textToInt(argv[1])));
}

ConsoleFunction(schedule, S32, 4, 0, "") {
    U32 delay = delayToMs(argv[1]);
    SimObject* target = Sim::findObject(argv[2]);
    if (!target) {
        // A target of 0 stands for no particular object, and the call is hung on the root group
        // because postEvent refuses an event without a destination. Other targets that cannot be
        // found return 0, which is never a valid handle since postEvent skips that sequence.
        if (argv[2][0] != '0')
            return 0;
        target = Sim::getRootGroup();
    }
    // From argv[3] on come the function name and its arguments. The event keeps its own copy of
    // the texts, so argv need not outlive this call. The final false makes the event run a plain
    // function, not a method on the target.
    SimConsoleEvent* event = SimConsoleEvent::make(argc - 3, argv + 3, false);
    if (!event) {
        Con::errorf("schedule: not enough memory for a pending call to %s (%u pending)", argv[3],
                    unsigned(Sim::getPendingEventCount()));
        return 0;
    }
    // postEvent takes the event over in every case: it deletes one it refuses and returns 0, so
    // nothing is freed here.
    return S32(Sim::postEvent(target, event, Sim::getCurrentTime() + delay));
}

ConsoleFunction(deleteDataBlocks, void, 1, 1, "") {
    if (SimDataBlockGroup* group = Sim::getDataBlockGroup()) {
        // Takes the last member each time until none is left, so the loop depends on deleteObject
        // removing the member from the group.
        while (group->size() > 0)
            group->last()->deleteObject();
    }
    // Reset only after the group is empty, since assignId hands ids out from this counter and
    // would otherwise repeat ids still in use. It also makes the whole range available again after
    // assignId has begun to refuse.
    SimDataBlock::sNextObjectId = Sim::DataBlockObjectIdFirst;
    SimDataBlock::sNextModifiedKey = 0;
}

//-----------------------------------------------------------------------------
// SimObject

ConsoleMethod(SimObject, save, bool, 3, 4, "") {
    bool selectedOnly = argc > 3 && textToBool(argv[3]);
    return object->save(argv[2], selectedOnly);
}

ConsoleMethod(SimObject, setName, void, 3, 3, "") {
    object->assignName(argv[2]);
}

ConsoleMethod(SimObject, getName, const char*, 2, 2, "") {
    // An unnamed object has a null name, which scripts see as empty text.
    return object->getName() ? object->getName() : "";
}

ConsoleMethod(SimObject, getClassName, const char*, 2, 2, "") {
    return object->getClassName();
}

ConsoleMethod(SimObject, getFieldValue, const char*, 3, 3, "") {
    return object->getDataField(Con::intern(argv[2]), nullptr);
}

ConsoleMethod(SimObject, setFieldValue, bool, 4, 4, "") {
    object->setDataField(Con::intern(argv[2]), nullptr, argv[3]);
    // The answer is true in every case and tells nothing about whether the field took the value.
    return true;
}

ConsoleMethod(SimObject, setInternalName, void, 3, 3, "") {
    object->setInternalName(argv[2]);
}

ConsoleMethod(SimObject, getInternalName, const char*, 2, 2, "") {
    return object->getInternalName();
}

ConsoleMethod(SimObject, dumpClassHierarchy, void, 2, 2, "") {
    object->dumpClassHierarchy();
}

ConsoleMethod(SimObject, isMemberOfClass, bool, 3, 3, "") {
    // Starts at the object's own class and climbs through the parents, so the exact class counts
    // as well as every ancestor. Letter case is ignored.
    for (AbstractClassRep* rep = object->getClassRep(); rep; rep = rep->getParentClass())
        if (textEqualNoCase(rep->getClassName(), argv[2]))
            return true;
    return false;
}

ConsoleMethod(SimObject, getId, S32, 2, 2, "") {
    return S32(object->getId());
}

ConsoleMethod(SimObject, getGroup, S32, 2, 2, "") {
    SimGroup* group = object->getGroup();
    // An object that is in no group gives -1, not 0.
    return group ? S32(group->getId()) : -1;
}

ConsoleMethod(SimObject, delete, void, 2, 2, "") {
    // The engine keeps pointers to its named groups for the whole run.
    if (object->isEngineOwned()) {
        Con::errorf("%s::delete - %s belongs to the engine and cannot be deleted", object->getClassName(),
                    object->getName() ? object->getName() : object->getIdString());
        return;
    }
    object->deleteObject();
}

ConsoleMethod(SimObject, schedule, S32, 4, 0, "") {
    // Here argv[1] is the object and argv[2] the delay, one place further on than in the global
    // schedule function, because a method call carries its object.
    U32 delay = delayToMs(argv[2]);
    // Method name first, then the object, as a method call expects.
    std::vector<const char*> args(argv + 2, argv + argc);
    // For object 12, schedule(500, fire, a) arrives as schedule, 12, 500, fire, a. The copy starts
    // as 500, fire, a, and these two lines turn it into fire, 12, a. The minimum of four arguments
    // guarantees that both slots exist.
    args[0] = argv[3];
    args[1] = argv[1];
    // The final true makes the event call the method on its destination object.
    SimConsoleEvent* event = SimConsoleEvent::make(S32(args.size()), args.data(), true);
    if (!event) {
        Con::errorf("%s::schedule: not enough memory for a pending call to %s (%u pending)", object->getClassName(),
                    argv[3], unsigned(Sim::getPendingEventCount()));
        return 0;
    }
    // The object itself is the destination, so the pending call is cancelled when the object
    // leaves the simulation. A call hung on the root group does not depend on it in this way.
    return S32(Sim::postEvent(object, event, Sim::getCurrentTime() + delay));
}

ConsoleMethod(SimObject, getDynamicFieldCount, S32, 2, 2, "") {
    SimFieldDictionary* dictionary = object->getFieldDictionary();
    // An object may have no dictionary at all, which counts as no dynamic fields.
    return dictionary ? S32(dictionary->getFieldCount()) : 0;
}

ConsoleMethod(SimObject, getDynamicField, const char*, 3, 3, "") {
    S32 index = textToInt(argv[2]);
    SimFieldDictionaryIterator it(object->getFieldDictionary());
    // Each call walks from the first field again, so reading all fields by index takes quadratic
    // time. The walk also stops at the end, leaving a null entry when the index is at or past the
    // field count.
    for (S32 i = 0; i < index && *it; i++)
        ++it;
    SimFieldDictionary::Entry* entry = *it;
    if (!entry) {
        Con::warnf("Invalid dynamic field index passed to SimObject::getDynamicField!");
        return nullptr;
    }
    // The answer keeps the last whole character that fits the 256 bytes.
    const std::string line = std::string(entry->slotName) + '\t' + (entry->value ? entry->value : "");
    // The answer is the field name, a tab and the value; a field without a value still gets its
    // tab.
    char* buffer = Con::getReturnBuffer(256);
    utf8CopyCut(buffer, 256, line.c_str());
    return buffer;
}

ConsoleMethod(SimObject, dump, void, 2, 2, "") {
    object->dump();
}

ConsoleMethod(SimObject, getType, S32, 2, 2, "") {
    return S32(object->getType());
}

ConsoleMethod(SimObject, isMethod, bool, 3, 3, "") {
    return object->isMethod(argv[2]);
}

ConsoleMethod(SimObject, isChildOfGroup, bool, 3, 3, "") {
    // The argument is read as a numeric id only.
    SimGroup* group = nullptr;
    if (!Sim::findObject(U32(textToInt(argv[2])), group))
        return false;
    return object->isChildOfGroup(group);
}

ConsoleMethod(SimObject, getClassNamespace, const char*, 2, 2, "") {
    return object->getClassNamespace();
}

ConsoleMethod(SimObject, getSuperClassNamespace, const char*, 2, 2, "") {
    return object->getSuperClassNamespace();
}

ConsoleMethod(SimObject, setClassNamespace, void, 2, 3, "") {
    // Called without an argument, this sets the namespace to empty text.
    object->setClassNamespace(argc > 2 ? argv[2] : "");
}

ConsoleMethod(SimObject, setSuperClassNamespace, void, 2, 3, "") {
    object->setSuperClassNamespace(argc > 2 ? argv[2] : "");
}

//-----------------------------------------------------------------------------
// SimSet

ConsoleMethod(SimSet, listObjects, void, 2, 2, "") {
    // Held over the whole walk, so that size() and at(i) refer to the same list.
    object->lock();
    for (U32 i = 0; i < object->size(); i++) {
        SimObject* member = object->at(i);
        // Any SimSet gets the marker, plain sets as well as groups.
        const char* marker = dynamic_cast<SimSet*>(member) ? "(g)" : "";
        if (member->getName())
            Con::printf("   %d,\"%s\": %s %s", int(member->getId()), member->getName(), member->getClassName(), marker);
        else
            Con::printf("   %d: %s %s", int(member->getId()), member->getClassName(), marker);
    }
    object->unlock();
}

ConsoleMethod(SimSet, add, void, 3, 0, "") {
    // Each argument stands alone: one that cannot be found is reported and the rest are still
    // added.
    for (S32 i = 2; i < argc; i++) {
        SimObject* member = Sim::findObject(argv[i]);
        if (member)
            object->addObject(member);
        else
            Con::printf("Set::add: Object \"%s\" doesn't exist", argv[i]);
    }
}

ConsoleMethod(SimSet, remove, void, 3, 0, "") {
    for (S32 i = 2; i < argc; i++) {
        // Taken anew for each argument, so the lookup, the membership test and the removal form
        // one step, but the list may change between two arguments.
        object->lock();
        SimObject* member = Sim::findObject(argv[i]);
        // The refusal applies only when this set is the member's own group. The same engine object
        // can be taken out of any other set.
        if (member && member->isEngineOwned() && member->getGroup() == object)
            Con::errorf("Set::remove: %s belongs to the engine and stays in its group",
                        member->getName() ? member->getName() : member->getIdString());
        else if (member && object->isMember(member))
            object->removeObject(member);
        else
            Con::printf("Set::remove: Object \"%s\" does not exist in set", argv[i]);
        object->unlock();
    }
}

ConsoleMethod(SimSet, clear, void, 2, 2, "") {
    object->lock();
    // The engine's named groups stay in the group that holds them.
    for (U32 i = 0; i < object->size();) {
        // The index moves on only past a member that stays; after a removal another member takes
        // the slot. So i equals the number of members kept so far, and the loop ends when only
        // those are left.
        SimObject* member = object->at(i);
        if (member->isEngineOwned() && member->getGroup() == object)
            ++i;
        else
            object->removeObject(member);
    }
    object->unlock();
}

ConsoleMethod(SimSet, reorderChild, void, 4, 4, "") {
    SimObject* a = Sim::findObject(argv[2]);
    SimObject* b = Sim::findObject(argv[3]);
    // Nothing happens, and nothing is reported, when either object cannot be found.
    if (a && b)
        object->reOrder(a, b);
}

ConsoleMethod(SimSet, getCount, S32, 2, 2, "") {
    return S32(object->size());
}

ConsoleMethod(SimSet, getObject, S32, 3, 3, "") {
    S32 index = textToInt(argv[2]);
    // Valid indexes run from 0 to size() - 1: with three members, 3 and -1 are both refused. The
    // answer is then -1, not 0.
    if (index < 0 || U32(index) >= object->size()) {
        Con::printf("Set::getObject index out of range.");
        return -1;
    }
    return S32(object->at(U32(index))->getId());
}

ConsoleMethod(SimSet, isMember, bool, 3, 3, "") {
    SimObject* member = Sim::findObject(argv[2]);
    // Only an argument that names no object is reported; an existing object outside the set
    // quietly gives false.
    if (!member) {
        Con::printf("SimSet::isMember: %s is not an object.", argv[2]);
        return false;
    }
    return object->isMember(member);
}

ConsoleMethod(SimSet, bringToFront, void, 3, 3, "") {
    SimObject* member = Sim::findObject(argv[2]);
    if (member)
        object->bringObjectToFront(member);
}

ConsoleMethod(SimSet, pushToBack, void, 3, 3, "") {
    SimObject* member = Sim::findObject(argv[2]);
    if (member)
        object->pushObjectToBack(member);
}

// Does the same as reorderChild, under a second name.
ConsoleMethod(SimSet, reorder, void, 4, 4, "") {
    SimObject* a = Sim::findObject(argv[2]);
    SimObject* b = Sim::findObject(argv[3]);
    if (a && b)
        object->reOrder(a, b);
}

//-----------------------------------------------------------------------------
// SimGroup

ConsoleMethod(SimGroup, findObjectByInternalName, S32, 3, 4, "") {
    bool searchChildren = argc > 3 && textToBool(argv[3]);
    SimObject* found = object->findObjectByInternalName(Con::intern(argv[2]), searchChildren);
    // A miss is 0 here, unlike the -1 of nameToID and getObject.
    return found ? S32(found->getId()) : 0;
}
