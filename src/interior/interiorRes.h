// An interior file (.dif) loaded: detail levels, sub-object interiors and the objects placed with
// the building (triggers, path followers, force fields, AI special nodes, game entities).
//
// File (little-endian): U32 version 44; U8 preview flag and, when set, a PNG (not kept); U32 n
// and n detail-level records; U32 n and n sub-object records; U32 n triggers; U32 n path
// followers; U32 n force fields; U32 n AI special nodes; U32 vehicle marker (1: the vehicle
// collision record of detail level 0 follows when there is one); U32 entity marker (2: U32 n, n
// game entities, then one U32 read and ignored).
#pragma once

#include "collision/polyhedron.h"
#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "core/tVector.h"
#include "math/mPoint.h"
#include "math/mQuat.h"

class Stream;
class GBitmap;
class Interior;
class ForceField;

// Dynamic fields for a placed object: names and values of at most 31 characters (longer ones
// in a file are cut).
struct InteriorDictEntry {
    char name[32];
    char value[32];
};

class InteriorDict : public Vector<InteriorDictEntry> {
public:
    bool read(Stream& stream);
    bool write(Stream& stream) const;
};

class InteriorResTrigger {
public:
    InteriorResTrigger();
    bool read(Stream& stream);
    bool write(Stream& stream) const;

    char mName[256];
    StringTableEntry mDataBlock = nullptr;
    InteriorDict mDictionary;
    Point3F mOffset = Point3F(0, 0, 0);
    Polyhedron mPolyhedron;
};

class InteriorPathFollower {
public:
    struct WayPoint {
        Point3F pos;
        QuatF rot;
        U32 msToNext;
        U32 smoothingType;
    };

    bool read(Stream& stream);
    bool write(Stream& stream) const;

    StringTableEntry mName = nullptr;
    StringTableEntry mDataBlock = nullptr;
    U32 mInteriorResIndex = 0;
    U32 mPathIndex = 0; // run time, not in the file
    Point3F mOffset = Point3F(0, 0, 0);
    InteriorDict mDictionary;
    Vector<U32> mTriggerIds;
    Vector<WayPoint> mWayPoints;
    U32 mTotalMS = 0;
};

class AISpecialNode {
public:
    bool read(Stream& stream);
    bool write(Stream& stream) const;

    StringTableEntry mName = nullptr;
    Point3F mPos = Point3F(0, 0, 0);
};

class ItrGameEntity {
public:
    bool read(Stream& stream);
    bool write(Stream& stream) const;

    StringTableEntry mDataBlock = nullptr;
    StringTableEntry mGameClass = nullptr;
    Point3F mPos = Point3F(0, 0, 0);
    InteriorDict mDictionary;
};

class InteriorResource : public ResourceInstance {
public:
    enum { FileVersion = 44, VehicleMarker = 1, EntityMarker = 2 };

    InteriorResource() = default;
    ~InteriorResource() override;
    InteriorResource(const InteriorResource&) = delete;
    InteriorResource& operator=(const InteriorResource&) = delete;

    bool read(Stream& stream);
    bool write(Stream& stream) const;
    static GBitmap* extractPreview(Stream& stream);

    U32 getNumDetailLevels() const { return mDetailLevels.size(); }
    Interior* getDetailLevel(U32 i) const { return mDetailLevels[i]; }
    U32 getNumSubObjects() const { return mSubObjects.size(); }
    Interior* getSubObject(U32 i) const { return mSubObjects[i]; }
    U32 getNumTriggers() const { return mTriggers.size(); }
    InteriorResTrigger* getTrigger(U32 i) const { return mTriggers[i]; }
    U32 getNumInteriorPathFollowers() const { return mInteriorPathFollowers.size(); }
    InteriorPathFollower* getInteriorPathFollower(U32 i) const { return mInteriorPathFollowers[i]; }
    U32 getNumForceFields() const { return mForceFields.size(); }
    ForceField* getForceField(U32 i) const { return mForceFields[i]; }
    U32 getNumSpecialNodes() const { return mAISpecialNodes.size(); }
    AISpecialNode* getSpecialNode(U32 i) const { return mAISpecialNodes[i]; }
    U32 getNumGameEntities() const { return mGameEntities.size(); }
    ItrGameEntity* getGameEntity(U32 i) const { return mGameEntities[i]; }

    // The CRC of the file this was read from, as the two sides of a connection compare it: read
    // once, on the first request, and kept for every building placed from it; 0 for one made in
    // memory. False when the file cannot be read (asked again next time).
    bool getFileCRC(U32& crc);

    Vector<Interior*> mDetailLevels;
    Vector<Interior*> mSubObjects;
    Vector<InteriorResTrigger*> mTriggers;
    Vector<InteriorPathFollower*> mInteriorPathFollowers;
    Vector<ForceField*> mForceFields;
    Vector<AISpecialNode*> mAISpecialNodes;
    Vector<ItrGameEntity*> mGameEntities;
    GBitmap* mPreviewBitmap = nullptr;

private:
    bool checkReferences() const;

    bool mFileCRCKnown = false;
    U32 mFileCRC = 0;
};

// The resource constructor of ".dif": the loaded file, or null after a message.
ResourceInstance* constructInteriorDIF(Stream& stream);
// Registers ".dif" with the resource manager.
void registerInteriorResources();
