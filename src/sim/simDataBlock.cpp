#include "sim/simDataBlock.h"

#include "console/console.h"
#include "console/loadBoundary.h"
#include "sim/objectLabel.h"
#include "sim/sim.h"

#include <algorithm>

IMPLEMENT_NET_CLASS_RECORD(SimDataBlock, 1, AbstractClassRep::NetTypeDataBlock, 0);

U32 SimDataBlock::sNextObjectId = Sim::DataBlockObjectIdFirst;
U32 SimDataBlock::sNextModifiedKey = 0;

void SimDataBlock::initPersistFields() {
    Parent::initPersistFields();
}

SimDataBlock::SimDataBlock() {
    setModStaticFields(true);
    setModDynamicFields(true);
}

bool SimDataBlock::onAdd() {
    Parent::onAdd();
    mModifiedKey = ++sNextModifiedKey;
    if (getId() >= Sim::DataBlockObjectIdFirst && getId() <= Sim::DataBlockObjectIdLast && Sim::gDataBlockGroup)
        Sim::gDataBlockGroup->addObject(this);
    return true;
}

void SimDataBlock::onStaticModified(const char*) {
    mModifiedKey = sNextModifiedKey++;
}

void SimDataBlock::packData(BitStream*) {}

void SimDataBlock::unpackData(BitStream*) {}

bool SimDataBlock::preload(bool, char*) {
    return true;
}

// Readers behind the door that load a file name it when they refuse; what they do not name is
// refused here by the datablock's name. Script that a preload runs suspends the scope.
bool SimDataBlock::preloadInScope(bool server, char* errorBuffer) {
    const std::string label = objectLabel(this);
    bool loaded = false;
    if (Con::loadOrRefuse(label.c_str(), [&] { loaded = preload(server, errorBuffer); }))
        return loaded;
    dSprintf(errorBuffer, 256, "not enough memory for %s", label.c_str());
    return false;
}

// The datablock range holds 1024 ids. Past it the ids would collide with message objects and
// later with ordinary objects, and such datablocks would escape deleteDataBlocks, so the
// declaration is refused instead.
bool SimDataBlock::assignId() {
    if (getId() >= Sim::DataBlockObjectIdFirst && getId() <= Sim::DataBlockObjectIdLast)
        return true;
    if (sNextObjectId > Sim::DataBlockObjectIdLast) {
        Con::errorf("SimDataBlock::assignId - too many datablocks (at most %u)",
                    unsigned(Sim::DataBlockObjectIdLast - Sim::DataBlockObjectIdFirst + 1));
        return false;
    }
    setId(sNextObjectId++);
    return true;
}

void SimDataBlockGroup::sort() {
    if (mLastModifiedKey == SimDataBlock::sNextModifiedKey)
        return;
    mLastModifiedKey = SimDataBlock::sNextModifiedKey;
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    std::vector<SimObject*> members(mObjectList.begin(), mObjectList.end());
    auto key = [](SimObject* object) {
        SimDataBlock* block = dynamic_cast<SimDataBlock*>(object);
        return block ? block->getModifiedKey() : 0u;
    };
    std::stable_sort(members.begin(), members.end(),
                     [&](SimObject* a, SimObject* b) { return S32(key(a) - key(b)) < 0; });
    mObjectList.clear();
    for (SimObject* member : members)
        mObjectList.pushBack(member);
}
