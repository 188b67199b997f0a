// The spatial index of scene objects: a 16 x 16 grid of 64-unit bins that repeats every 1024
// units in x and y, plus an overflow list for objects too large for it. Area queries, ray and
// box casts, poly-list gathering, sweeps and the radius search all go through a container.
#pragma once

#include "collision/collision.h"
#include "core/tVector.h"
#include "math/mBox.h"
#include "math/mSphere.h"
#include "sim/simObjectPtr.h"

class AbstractPolyList;
class Polyhedron;
class SceneObject;

// One membership record: an object in a bin (or, for the scene graph, in a zone).
struct SceneObjectRef {
    SceneObject* object = nullptr;
    SceneObjectRef* nextInBin = nullptr;
    SceneObjectRef* prevInBin = nullptr;
    SceneObjectRef* nextInObj = nullptr;
    U32 zone = 0;
};

// Membership records in blocks of 4,096, recycled through a free list linked by nextInObj;
// blocks are released only with the pool. A block is made when a record is first needed and its
// records are handed out in order as they are asked for, so the memory of records never used is
// never touched (the static containers and the scene graphs each own a pool).
class SceneObjectRefPool {
public:
    static constexpr U32 csmBlockSize = 4096;
    SceneObjectRefPool() = default;
    ~SceneObjectRefPool();
    SceneObjectRefPool(const SceneObjectRefPool&) = delete;
    SceneObjectRefPool& operator=(const SceneObjectRefPool&) = delete;
    // A new block whose records are given out before any free one.
    void addBlock();
    SceneObjectRef* allocate();
    void release(SceneObjectRef* ref);
    const Vector<SceneObjectRef*>& blocks() const { return mBlocks; }
    // How many records of block i have been handed out at least once; the rest are unused.
    U32 usedInBlock(U32 i) const { return i + 1 == mBlocks.size() ? mFresh : csmBlockSize; }

private:
    SceneObjectRef* newBlock();

    SceneObjectRef* mFree = nullptr;
    Vector<SceneObjectRef*> mBlocks;
    // Records of the newest block not yet handed out start at this index.
    U32 mFresh = 0;
};

// The grid columns (or rows) an interval [min, max] covers; the range may run past 15 and wraps.
void containerGetBinRange(F32 min, F32 max, U32& minBin, U32& maxBin);

struct SimpleQueryList {
    Vector<SceneObject*> list;
    void insertObject(SceneObject* obj) { list.push_back(obj); }
    static void insertionCallback(SceneObject* obj, void* key);
};

struct PolyQueryInfo {
    AbstractPolyList* polyList = nullptr;
    Box3F boundingBox;
    SphereF boundingSphere;
    void* key = nullptr;
};

class Container {
public:
    typedef void (*FindCallback)(SceneObject*, void* key);

    static constexpr U32 csmNumBins = 16;
    static constexpr F32 csmBinSize = 64.0f;
    static constexpr F32 csmTotalBinSize = csmNumBins * csmBinSize;
    static constexpr U32 csmRefPoolBlockSize = 4096;
    static U32 smCurrSeqKey;

    struct Link {
        Link* next;
        Link* prev;
        Link() : next(this), prev(this) {}
        void unlink() {
            next->prev = prev;
            prev->next = next;
            next = prev = this;
        }
        void linkAfter(Link* at) {
            next = at->next;
            prev = at;
            at->next->prev = this;
            at->next = this;
        }
    };

    Container();
    ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // Warns about every object still in a bin; the game's shutdown asks before the statics go.
    void reportObjectsLeftInBins();

    bool addObject(SceneObject* obj);
    bool removeObject(SceneObject* obj);

    void addRefPoolBlock();
    SceneObjectRef* allocateObjectRef();
    void freeObjectRef(SceneObjectRef* ref);

    void insertIntoBins(SceneObject* obj);
    void insertIntoBins(SceneObject* obj, U32 minX, U32 maxX, U32 minY, U32 maxY);
    void removeFromBins(SceneObject* obj);
    void checkBins(SceneObject* obj);

    void findObjects(const Box3F& box, U32 mask, FindCallback callback, void* key);
    void findObjects(U32 mask, FindCallback callback, void* key);
    void polyhedronFindObjects(const Polyhedron& polyhedron, U32 mask, FindCallback callback, void* key);
    bool castRay(const Point3F& start, const Point3F& end, U32 mask, RayInfo* info);
    bool collideBox(const Point3F& start, const Point3F& end, U32 mask, RayInfo* info);
    bool buildPolyList(const Box3F& box, U32 mask, AbstractPolyList* polyList, FindCallback callback = nullptr,
                       void* key = nullptr);
    bool buildCollisionList(const Box3F& box, const Point3F& start, const Point3F& end, const Point3F& velocity,
                            U32 mask, CollisionList* list, FindCallback callback = nullptr, void* key = nullptr,
                            const Box3F* queryExpansion = nullptr);
    bool buildCollisionList(const Polyhedron& polyhedron, const Point3F& start, const Point3F& end,
                            const Point3F& velocity, U32 mask, CollisionList* list, FindCallback callback = nullptr,
                            void* key = nullptr);

    void initRadiusSearch(const Point3F& point, F32 radius, U32 mask);
    S32 containerSearchNext();
    F32 containerSearchCurrDist();
    F32 containerSearchCurrRadiusDist();
    void cleanupSearchVectors();

    // The overflow list's head; its members are the objects too large for the grid.
    const SceneObjectRef& getOverflowBin() const { return mOverflowBin; }
    const SceneObjectRef& getBin(U32 x, U32 y) const { return mBinArray[(y & 15) * csmNumBins + (x & 15)]; }
    // Members from the most recently added.
    Link& getStartLink() { return mStartLink; }
    Link& getEndLink() { return mEndLink; }

    // A value renewed whenever an object joins or leaves, unique across containers: a list of
    // members gathered under one value still names every member while the value stays.
    U32 getMembership() const { return mMembership; }

    static void buildCallback(SceneObject* obj, void* key);

private:
    // Whether a query visits obj for the first time. The outermost query stamps objects with the
    // shared sequence key; a query started from a callback of another keeps its own visited set,
    // so the outer query's stamps stay intact.
    class Visit;
    bool testRayObject(SceneObject* obj, const Point3F& start, const Point3F& end, U32 mask, Visit& visit,
                       RayInfo& scratch, RayInfo* info, F32& currentT, SceneObject*& hit);
    void unlinkFromBins(SceneObject* obj);
    SceneObject* currentSearchObject();

    void renewMembership();

    Link mStartLink;
    Link mEndLink;
    U32 mMembership = 0;
    SceneObjectRefPool mRefPool;
    SceneObjectRef* mBinArray = nullptr;
    SceneObjectRef mOverflowBin;
    Vector<SimObjectPtr<SceneObject>*> mSearchList;
    S32 mCurrSearchPos = -1;
    Point3F mSearchReferencePoint;
};

extern Container gServerContainer;
extern Container gClientContainer;
