// Datablocks: objects that carry the shared data of game objects. They take ids from their own
// range (3 to 1026) and live in the datablock group.
#pragma once

#include "sim/simSet.h"

class BitStream;

class SimDataBlock : public SimObject {
    typedef SimObject Parent;

protected:
    U32 mModifiedKey = 0;

public:
    static U32 sNextObjectId;
    static U32 sNextModifiedKey;

    DECLARE_CLASS_RECORD(SimDataBlock)
    static void initPersistFields();

    SimDataBlock();

    bool onAdd() override;
    void onStaticModified(const char* fieldName) override;

    virtual void packData(BitStream* stream);
    virtual void unpackData(BitStream* stream);
    virtual bool preload(bool server, char* errorBuffer);
    // The door every preload goes through (a script's declaration, the client's datablock queue, a
    // demo's start block): preload inside a load scope. One the heaps cannot hold fails as bad data
    // does, refused by name, with `errorBuffer` (256 bytes) saying so.
    bool preloadInScope(bool server, char* errorBuffer);

    // Gives a datablock that has no datablock id the next one; false, with an error, when the
    // range is used up.
    bool assignId();
    U32 getModifiedKey() const { return mModifiedKey; }
    static U32 getNextModifiedKey() { return sNextModifiedKey; }
};

class SimDataBlockGroup : public SimGroup {
    U32 mLastModifiedKey = 0;

public:
    // Sorts the members by modified key, once per change.
    void sort();
};
