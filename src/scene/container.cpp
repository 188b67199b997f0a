/*
 * Keeps scene objects findable by place and answers box, ray, sweep and radius queries about them.
 * An object joins through addObject, which links it into one list of all objects and into the bins
 * its world box covers on a wrapping x/y grid; checkBins moves its records when the box changes
 * and removeObject takes them out. Box and ray queries turn coordinates into bin ranges, walk
 * those bins and the overflow list, and use a Visit to handle an object once though it has several
 * records. Sweeps and polygon queries run on top of the box search, and the script functions at
 * the end query the server container.
 */
#include "scene/container.h"
#include "platform/loadTripwire.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

#include "collision/earlyOutPolyList.h"
#include "collision/extrudedPolyList.h"
#include "collision/polyhedron.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "math/mMathFn.h"
#include "scene/sceneObject.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"

Container gServerContainer;
Container gClientContainer;
// Shared by all containers, so a stamp left on an object by a query in one does not match a query
// in another. Visit raises it before use, which makes 2 the first key handed out.
U32 Container::smCurrSeqKey = 1;

void Container::renewMembership() {
    static U32 changes = 0;
    // The counter is common to all containers, so two of them do not get the same number. Adding
    // and removing objects changes it; moving an object between bins with checkBins does not.
    mMembership = ++changes;
}

namespace {

// A static inside a function is built on first use, so the constructors of global containers can
// rely on it. The box form of buildCollisionList rebuilds its shape for every sweep.
Polyhedron& boxPolyhedron() {
    static Polyhedron box;
    return box;
}

// Holds the state of one sweep at a time, shared by both forms of buildCollisionList, so one sweep
// has to finish before the next is set up.
ExtrudedPolyList& sweepList() {
    static ExtrudedPolyList list;
    return list;
}

// The head is a dummy record that carries no object. Every linked record therefore has a
// predecessor, and unlinkFromBins can write through prevInBin without a test.
void linkAtFront(SceneObjectRef* head, SceneObjectRef* ref) {
    ref->nextInBin = head->nextInBin;
    ref->prevInBin = head;
    if (head->nextInBin)
        head->nextInBin->prevInBin = ref;
    head->nextInBin = ref;
}

F32 wrapCoord(F32 v) {
    F32 m = std::fmod(v, Container::csmTotalBinSize);
    if (m < 0) {
        m += Container::csmTotalBinSize;
        // Adding the total to a tiny negative remainder can round to the total itself, which would
        // give a bin one past the last; stepping back slightly keeps the result below it.
        if (m == Container::csmTotalBinSize)
            m = Container::csmTotalBinSize - 0.01f;
    }
    return m;
}

// Polygons facing against a real velocity are the only ones of interest to a sweep.
void setSweepInterest(ExtrudedPolyList& extruded, const Point3F& velocity) {
    // A velocity counts as real once a component exceeds about 0.01. Below that the interest
    // normal is zero, as a direction taken from almost no movement would mean nothing: 0.005
    // squared is 0.000025, well under the limit.
    if (velocity.x * velocity.x <= 0.0001f && velocity.y * velocity.y <= 0.0001f &&
        velocity.z * velocity.z <= 0.0001f) {
        extruded.setInterestNormal(Point3F(0, 0, 0));
        return;
    }
    Point3F n = velocity;
    n.normalize();
    extruded.setInterestNormal(n);
}

// The radius reaches from the centre to the max corner, so the sphere encloses the whole box.
SphereF sphereAround(const Box3F& box) {
    const Point3F c = box.getCenter();
    return SphereF(c, (box.max - c).len());
}

// Depth of queries in progress; a query started inside another's callback does not stamp.
U32 sQueryDepth = 0;

} // namespace

// Gives the columns, or rows, that a range touches on the wrapping grid. maxBin can run past the
// last bin so that a loop from minBin to maxBin works across the seam; callers must take each
// value modulo csmNumBins before indexing.
void containerGetBinRange(F32 min, F32 max, U32& minBin, U32& maxBin) {
    // A range that is not a number covers every column.
    if (!std::isfinite(min) || !std::isfinite(max) || !(min <= max)) {
        minBin = 0;
        maxBin = Container::csmNumBins - 1;
        return;
    }
    // A range as wide as the grid touches every column, so the result is exactly csmNumBins values
    // in a row and no column comes up twice.
    if (max - min >= Container::csmTotalBinSize) {
        minBin = U32(wrapCoord(min) / Container::csmBinSize);
        maxBin = minBin + Container::csmNumBins - 1;
        return;
    }
    const F32 mMin = wrapCoord(min), mMax = wrapCoord(max);
    minBin = U32(mMin / Container::csmBinSize);
    maxBin = U32(mMax / Container::csmBinSize);
    // The range crosses the seam when its wrapped end is not beyond its wrapped start. If there
    // were 16 bins of 64 units, 1000 to 1100 would wrap to 1000 and 76, bins 15 and 1, and 1
    // becomes 17: columns 15, 0 and 1. Equal ends are exempt, or a single point would cover the
    // whole grid.
    if (min != max && mMin >= mMax)
        maxBin += Container::csmNumBins;
}

void SimpleQueryList::insertionCallback(SceneObject* obj, void* key) {
    static_cast<SimpleQueryList*>(key)->insertObject(obj);
}

// Lets a query handle each object once. The outermost query stamps objects with a fresh key; one
// started inside a callback remembers them in a set instead, because new stamps would make the
// outer query take the same objects again. It must live as long as its query, since its lifetime
// is what counts the depth.
class Container::Visit {
public:
    Visit() : mNested(sQueryDepth++ > 0) {
        if (!mNested)
            mKey = ++smCurrSeqKey;
    }
    ~Visit() { sQueryDepth--; }
    // A copy would lower the depth a second time when destroyed without ever having raised it.
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;

    // True on the first call for an object and false after that. Asking marks the object as seen,
    // whether or not it then passes the caller's other tests.
    bool first(SceneObject* obj) {
        if (mNested)
            return mSeen.insert(obj).second;
        if (obj->getContainerSeqKey() == mKey)
            return false;
        obj->setContainerSeqKey(mKey);
        return true;
    }

private:
    bool mNested;
    U32 mKey = 0;
    std::unordered_set<SceneObject*> mSeen;
};

// ---- membership and pool ----

SceneObjectRefPool::~SceneObjectRefPool() {
    // Only the memory is returned; no destructor is run for the records in it.
    for (U32 i = 0; i < mBlocks.size(); i++)
        ::operator delete(mBlocks[i]);
}

// Raw memory: a record is constructed when it is first handed out. The block is given back when
// the list of blocks cannot take it (refused inside a load scope).
SceneObjectRef* SceneObjectRefPool::newBlock() {
    // The block, and the list of blocks grown by doubling, one pointer for each block held.
    Memory::EngineOwned own("the container's bin records, a block at a time as objects enter the bins",
                            sizeof(SceneObjectRef) * csmBlockSize + 2 * sizeof(void*) * (mBlocks.size() + 1));
    struct Give {
        void operator()(void* p) const { ::operator delete(p); }
    };
    std::unique_ptr<void, Give> block(::operator new(sizeof(SceneObjectRef) * csmBlockSize));
    // The block stays owned by the local pointer until the list has taken it, so an exception here
    // frees it and leaves mFresh as it was for the previous block.
    mBlocks.push_back(static_cast<SceneObjectRef*>(block.get()));
    mFresh = 0;
    return static_cast<SceneObjectRef*>(block.release());
}

void SceneObjectRefPool::addBlock() {
    // The unused records of the current block go behind the free ones, as before, and the whole
    // new block in front of them.
    if (!mBlocks.empty()) {
        // This has to happen before newBlock, which sets mFresh back to zero and would lose track
        // of the records not yet handed out.
        SceneObjectRef** tail = &mFree;
        while (*tail)
            tail = &(*tail)->nextInObj;
        SceneObjectRef* block = mBlocks.last();
        for (; mFresh < csmBlockSize; mFresh++) {
            *tail = new (&block[mFresh]) SceneObjectRef();
            tail = &(*tail)->nextInObj;
        }
    }
    SceneObjectRef* block = newBlock();
    for (U32 i = 0; i < csmBlockSize; i++)
        new (&block[i]) SceneObjectRef();
    // Chains the new records in address order and hangs the older free ones behind the last of
    // them.
    for (U32 i = 0; i + 1 < csmBlockSize; i++)
        block[i].nextInObj = &block[i + 1];
    block[csmBlockSize - 1].nextInObj = mFree;
    mFree = block;
    // All records of the block are constructed already, so it is marked as used up; otherwise
    // allocate would construct over records that sit in the free list.
    mFresh = csmBlockSize;
}

// Takes a released record first and only then a fresh one from the newest block, adding a block
// when that is used up. The record comes back with nextInObj null, which insertIntoBins relies on
// to end an object's chain.
SceneObjectRef* SceneObjectRefPool::allocate() {
    if (SceneObjectRef* ref = mFree) {
        mFree = ref->nextInObj;
        ref->nextInObj = nullptr;
        return ref;
    }
    if (mBlocks.empty() || mFresh == csmBlockSize)
        newBlock();
    return new (&mBlocks.last()[mFresh++]) SceneObjectRef();
}

// The record must already be out of its bin. Clearing the object marks it as unused for
// reportObjectsLeftInBins, and nextInObj now links the free list instead of an object's records.
void SceneObjectRefPool::release(SceneObjectRef* ref) {
    ref->object = nullptr;
    ref->nextInBin = ref->prevInBin = nullptr;
    ref->nextInObj = mFree;
    mFree = ref;
}

Container::Container() {
    // The two end links are not objects. With them in place, linking and unlinking need no special
    // case for an empty list, and walks run from mStartLink.next up to mEndLink.
    mStartLink.next = &mEndLink;
    mEndLink.prev = &mStartLink;
    mStartLink.prev = nullptr;
    mEndLink.next = nullptr;
    Polyhedron& box = boxPolyhedron();
    if (box.pointList.empty())
        box.buildBox(MatrixF(true), Box3F(-1, -1, -1, 1, 1, 1));
    mBinArray = new SceneObjectRef[csmNumBins * csmNumBins];
    renewMembership();
}

// Static: the console and the objects may be gone by now, so nothing of either is touched.
Container::~Container() {
    delete[] mBinArray;
    cleanupSearchVectors();
}

// Goes through the pool and not the bins, so records in the overflow list are covered too. Only
// constructed records may be read, hence usedInBlock; an object is reported once for every record
// it still holds.
void Container::reportObjectsLeftInBins() {
    const Vector<SceneObjectRef*>& blocks = mRefPool.blocks();
    for (U32 b = 0; b < blocks.size(); b++)
        for (U32 i = 0; i < mRefPool.usedInBlock(b); i++)
            if (SceneObject* obj = blocks[b][i].object)
                Con::warnf("Error, a %s (%p) isn't properly out of the bins!", obj->getClassName(),
                           static_cast<void*>(obj));
}

bool Container::addObject(SceneObject* obj) {
    // The world box has to be set before this call, as it decides the bins. The object goes in
    // right after the start link, so list walks meet the newest object first.
    obj->mContainer = this;
    obj->Container::Link::linkAfter(&mStartLink);
    insertIntoBins(obj);
    renewMembership();
    return true;
}

bool Container::removeObject(SceneObject* obj) {
    // Also works for an object with no bin records, because the loop in unlinkFromBins then has
    // nothing to do.
    unlinkFromBins(obj);
    obj->mContainer = nullptr;
    obj->Container::Link::unlink();
    renewMembership();
    return true;
}

void Container::addRefPoolBlock() {
    mRefPool.addBlock();
}

SceneObjectRef* Container::allocateObjectRef() {
    return mRefPool.allocate();
}

void Container::freeObjectRef(SceneObjectRef* ref) {
    mRefPool.release(ref);
}

void Container::insertIntoBins(SceneObject* obj) {
    U32 minX, maxX, minY, maxY;
    containerGetBinRange(obj->mWorldBox.min.x, obj->mWorldBox.max.x, minX, maxX);
    containerGetBinRange(obj->mWorldBox.min.y, obj->mWorldBox.max.y, minY, maxY);
    insertIntoBins(obj, minX, maxX, minY, maxY);
}

// The object must hold no records when this is called: its chain head is overwritten, and earlier
// records could no longer be reached through it. The stored range is what checkBins compares
// against later.
void Container::insertIntoBins(SceneObject* obj, U32 minX, U32 maxX, U32 minY, U32 maxY) {
    obj->mBinMinX = minX, obj->mBinMaxX = maxX, obj->mBinMinY = minY, obj->mBinMaxY = maxY;
    // An object that spans the grid both ways, or spans it in x and has global bounds, gets a
    // single overflow record instead of one in each bin it covers.
    if (maxX - minX + 1 >= csmNumBins && (maxY - minY + 1 >= csmNumBins || obj->isGlobalBounds())) {
        SceneObjectRef* ref = allocateObjectRef();
        ref->object = obj;
        linkAtFront(&mOverflowBin, ref);
        obj->mBinRefHead = ref;
        return;
    }
    // Points at the place where the next record is to be attached, first the object's head and
    // then the last record's nextInObj, so the chain grows in order with no case for the first
    // one. Columns 15 to 16 in one row make two records.
    SceneObjectRef** tail = &obj->mBinRefHead;
    for (U32 y = minY; y <= maxY; y++)
        for (U32 x = minX; x <= maxX; x++) {
            SceneObjectRef* ref = allocateObjectRef();
            ref->object = obj;
            linkAtFront(&mBinArray[(y % csmNumBins) * csmNumBins + (x % csmNumBins)], ref);
            *tail = ref;
            tail = &ref->nextInObj;
        }
}

void Container::unlinkFromBins(SceneObject* obj) {
    SceneObjectRef* ref = obj->mBinRefHead;
    obj->mBinRefHead = nullptr;
    while (ref) {
        // Read first, because freeObjectRef reuses nextInObj for the free list.
        SceneObjectRef* next = ref->nextInObj;
        if (ref->nextInBin)
            ref->nextInBin->prevInBin = ref->prevInBin;
        ref->prevInBin->nextInBin = ref->nextInBin;
        freeObjectRef(ref);
        ref = next;
    }
}

void Container::removeFromBins(SceneObject* obj) {
    unlinkFromBins(obj);
}

void Container::checkBins(SceneObject* obj) {
    if (!obj->mBinRefHead) {
        insertIntoBins(obj);
        return;
    }
    U32 minX, maxX, minY, maxY;
    containerGetBinRange(obj->mWorldBox.min.x, obj->mWorldBox.max.x, minX, maxX);
    containerGetBinRange(obj->mWorldBox.min.y, obj->mWorldBox.max.y, minY, maxY);
    // Records are rebuilt only when the range of bins differs, so small moves within the same bins
    // cost two range computations and nothing more.
    if (minX != obj->mBinMinX || maxX != obj->mBinMaxX || minY != obj->mBinMinY || maxY != obj->mBinMaxY) {
        unlinkFromBins(obj);
        insertIntoBins(obj, minX, maxX, minY, maxY);
    }
}

// ---- queries ----

void Container::findObjects(const Box3F& box, U32 mask, FindCallback callback, void* key) {
    U32 minX, maxX, minY, maxY;
    containerGetBinRange(box.min.x, box.max.x, minX, maxX);
    containerGetBinRange(box.min.y, box.max.y, minY, maxY);
    Visit visit;
    // The callback may remove the object it is given (and so its records): each record's
    // successor is read before the call.
    auto scan = [&](SceneObjectRef* head) {
        for (SceneObjectRef* ref = head->nextInBin; ref;) {
            SceneObjectRef* next = ref->nextInBin;
            SceneObject* obj = ref->object;
            // An object with global bounds passes without the overlap test. Being seen is checked
            // before the mask and the collision flag, so an object turned down in one bin is not
            // examined again in the next.
            if (obj && visit.first(obj) && (obj->getTypeMask() & mask) && obj->isCollisionEnabled() &&
                (box.isOverlapped(obj->getWorldBox()) || obj->isGlobalBounds()))
                callback(obj, key);
            ref = next;
        }
    };
    for (U32 y = minY; y <= maxY; y++)
        for (U32 x = minX; x <= maxX; x++)
            scan(&mBinArray[(y % csmNumBins) * csmNumBins + (x % csmNumBins)]);
    // Objects in the overflow list have no record in the grid, so they would be missed without
    // this last scan.
    scan(&mOverflowBin);
}

void Container::findObjects(U32 mask, FindCallback callback, void* key) {
    // Each object is in this list just once, so no Visit is needed. The successor is read before
    // the call, which lets the callback remove the object it is given, but not the one after it.
    for (Link* link = mStartLink.next; link != &mEndLink;) {
        Link* next = link->next;
        SceneObject* obj = static_cast<SceneObject*>(link);
        if ((obj->getTypeMask() & mask) && obj->isCollisionEnabled())
            callback(obj, key);
        link = next;
    }
}

void Container::polyhedronFindObjects(const Polyhedron& polyhedron, U32 mask, FindCallback callback, void* key) {
    // Starts inside out, so the first point replaces both corners.
    Box3F box(Point3F(1e9f, 1e9f, 1e9f), Point3F(-1e9f, -1e9f, -1e9f));
    for (U32 i = 0; i < polyhedron.pointList.size(); i++)
        box.extend(polyhedron.pointList[i]);
    findObjects(box, mask, callback, key);
}

namespace {
// The segment in an object's unscaled space; false for an object with a zero scale component,
// which no segment can be carried into.
bool toObjectSpace(const SceneObject* obj, const Point3F& start, const Point3F& end, Point3F& s, Point3F& e) {
    const Point3F& scale = obj->getScale();
    if (scale.x == 0 || scale.y == 0 || scale.z == 0)
        return false;
    // Position and rotation are undone first and the scale after them. The fraction along the
    // segment is the same in both spaces, so hit times from differently scaled objects can be
    // compared directly.
    obj->getWorldTransform().mulP(start, &s);
    obj->getWorldTransform().mulP(end, &e);
    s.convolveInverse(scale);
    e.convolveInverse(scale);
    return true;
}
} // namespace

bool Container::testRayObject(SceneObject* obj, const Point3F& start, const Point3F& end, U32 mask, Visit& visit,
                              RayInfo& scratch, RayInfo* info, F32& currentT, SceneObject*& hit) {
    if (!visit.first(obj) || !(obj->getTypeMask() & mask) || !obj->isCollisionEnabled())
        return false;
    Point3F s, e;
    if (!toObjectSpace(obj, start, end, s, e))
        return false;
    // Only a strictly earlier hit replaces the current one, so of two equal hits the first tested
    // stays. The caller's info is written only here, and a ray that hits nothing leaves it as it
    // was.
    if (obj->castRay(s, e, &scratch) && scratch.t < currentT) {
        *info = scratch;
        // The point is worked out again from the world segment, since the object's answer is in
        // its own unscaled space.
        info->point = start + (end - start) * scratch.t;
        currentT = scratch.t;
        hit = obj;
        return true;
    }
    return false;
}

bool Container::castRay(const Point3F& start, const Point3F& end, U32 mask, RayInfo* info) {
    Visit visit;
    // Hit times run along the segment from 0 to 1, so 2 lies beyond any real hit and doubles as
    // the sign that nothing was found.
    F32 currentT = 2.0f;
    RayInfo scratch;
    scratch.material = 0;
    SceneObject* hit = nullptr;

    auto testBin = [&](const SceneObjectRef* head, bool globalAlways) {
        for (SceneObjectRef* ref = head->nextInBin; ref;) {
            SceneObjectRef* next = ref->nextInBin;
            SceneObject* obj = ref->object;
            if (obj && ((globalAlways && obj->isGlobalBounds()) || obj->getWorldBox().collideLine(start, end)))
                testRayObject(obj, start, end, mask, visit, scratch, info, currentT, hit);
            ref = next;
        }
    };

    // These objects cover the whole grid or have global bounds, so they are tested without a look
    // at their boxes.
    for (SceneObjectRef* ref = mOverflowBin.nextInBin; ref;) {
        SceneObjectRef* next = ref->nextInBin;
        if (ref->object)
            testRayObject(ref->object, start, end, mask, visit, scratch, info, currentT, hit);
        ref = next;
    }

    // The ends are ordered by x only for walking the bins. Objects are still tested with the
    // original start and end, so the hit time counts from the caller's start.
    const Point3F& a = start.x <= end.x ? start : end;
    const Point3F& b = start.x <= end.x ? end : start;
    U32 minX, maxX, minY, maxY;
    containerGetBinRange(a.x, b.x, minX, maxX);
    containerGetBinRange(std::min(a.y, b.y), std::max(a.y, b.y), minY, maxY);

    // A walk of more pieces than this (or one that cannot advance at huge coordinates) visits
    // every bin instead: each object is in some bin, and the line test keeps the answer exact.
    constexpr F64 kMaxPieces = 64;
    // Taken in double precision, as the difference of two huge floats could overflow to infinity
    // and pass for bad input.
    const F64 span = F64(b.x) - F64(a.x);
    const bool finite =
        std::isfinite(span) && std::isfinite(a.y) && std::isfinite(b.y) && std::isfinite(a.z) && std::isfinite(b.z);
    if (!finite) {
        // Nothing lies along a segment that is not a number.
    } else if ((std::fabs(a.x - b.x) < csmTotalBinSize && minX == maxX) ||
               (std::fabs(a.y - b.y) < csmTotalBinSize && minY == maxY)) {
        if (minX == maxX) {
            for (U32 y = minY; y <= maxY; y++)
                testBin(&mBinArray[(y % csmNumBins) * csmNumBins + (minX % csmNumBins)], true);
        } else {
            for (U32 x = minX; x <= maxX; x++)
                testBin(&mBinArray[(minY % csmNumBins) * csmNumBins + (x % csmNumBins)], true);
        }
    } else if (span / csmTotalBinSize > kMaxPieces || F32(a.x + csmTotalBinSize) == a.x) {
        for (U32 i = 0; i < csmNumBins * csmNumBins; i++)
            testBin(&mBinArray[i], false);
    } else {
        // Cuts the segment into pieces no wider than the grid, so that within a piece no column
        // comes up twice. The last piece ends exactly at b.x, which is what stops the loop.
        F32 curStart = a.x;
        U32 pieces = 0;
        while (curStart != b.x && pieces++ <= kMaxPieces + 1) {
            const F32 curEnd = std::min(curStart + csmTotalBinSize, b.x);
            const F32 dx = b.x - a.x;
            // Both heights are taken from the whole segment and not added up piece by piece, so
            // rounding does not build up along a long ray.
            const F32 yS = a.y + (b.y - a.y) * ((curStart - a.x) / dx);
            const F32 yE = a.y + (b.y - a.y) * ((curEnd - a.x) / dx);
            containerGetBinRange(curStart, curEnd, minX, maxX);
            F32 subStart = curStart;
            // The first column ends at the next bin edge to the right. fmod keeps the sign of its
            // argument, hence the two forms: with bins of 64 units, 70 gives 70 + 64 - 6 = 128 and
            // -70 gives -70 + 6 = -64.
            F32 subEnd = curStart < 0 ? curStart - std::fmod(curStart, csmBinSize)
                                      : curStart + csmBinSize - std::fmod(curStart, csmBinSize);
            for (U32 x = minX; x <= maxX; x++) {
                // Narrows the rows to those the line crosses inside this column. For a piece from
                // x 0 to 128 that climbs from y 0 to 128, a first column ending at 64 has the
                // fractions 0 and 0.5 and so the y range 0 to 64.
                const F32 fS = (subStart - curStart) / (curEnd - curStart);
                const F32 fE = std::min(1.0f, (subEnd - curStart) / (curEnd - curStart));
                const F32 y0 = yS + (yE - yS) * fS, y1 = yS + (yE - yS) * fE;
                U32 rMin, rMax;
                containerGetBinRange(std::min(y0, y1), std::max(y0, y1), rMin, rMax);
                for (U32 y = rMin; y <= rMax; y++)
                    testBin(&mBinArray[(y % csmNumBins) * csmNumBins + (x % csmNumBins)], false);
                subStart = subEnd;
                subEnd = std::min(subEnd + csmBinSize, curEnd);
            }
            curStart = curEnd;
        }
    }

    if (currentT == 2.0f)
        return false;
    PlaneF plane(info->normal.x, info->normal.y, info->normal.z, 0);
    PlaneF world;
    // The normal is still in the space of the object that was hit. It is converted once, for the
    // nearest hit only; hit is set wherever currentT is, so it is not null here.
    mTransformPlane(hit->getTransform(), hit->getScale(), plane, &world);
    info->normal = world.getNormal();
    return true;
}

bool Container::collideBox(const Point3F& start, const Point3F& end, U32 mask, RayInfo* info) {
    F32 currentT = 2.0f;
    RayInfo scratch;
    // Goes through the list of all objects and not the bins. Unlike castRay, it leaves the normal
    // as the object reported it.
    for (Link* link = mStartLink.next; link != &mEndLink;) {
        Link* next = link->next;
        SceneObject* obj = static_cast<SceneObject*>(link);
        link = next;
        if (!(obj->getTypeMask() & mask) || !obj->isCollisionEnabled())
            continue;
        Point3F s, e;
        if (!toObjectSpace(obj, start, end, s, e))
            continue;
        // Cleared for each object, so that a material written by an earlier one cannot show up in
        // a later hit.
        scratch.material = 0;
        if (obj->collideBox(s, e, &scratch) && scratch.t < currentT) {
            *info = scratch;
            info->point = start + (end - start) * scratch.t;
            currentT = scratch.t;
        }
    }
    return currentT != 2.0f;
}

void Container::buildCallback(SceneObject* obj, void* key) {
    // Used when the caller brings no callback. The key must be the PolyQueryInfo that the polygon
    // queries below pass on.
    PolyQueryInfo* info = static_cast<PolyQueryInfo*>(key);
    obj->buildPolyList(info->polyList, info->boundingBox, info->boundingSphere);
}

bool Container::buildPolyList(const Box3F& box, U32 mask, AbstractPolyList* polyList, FindCallback callback,
                              void* key) {
    PolyQueryInfo info;
    info.polyList = polyList;
    info.boundingBox = box;
    info.boundingSphere = sphereAround(box);
    info.key = key;
    // A caller's own callback receives the PolyQueryInfo as its key and finds the key it supplied
    // in info.key.
    findObjects(box, mask, callback ? callback : buildCallback, &info);
    return !polyList->isEmpty();
}

bool Container::buildCollisionList(const Box3F& box, const Point3F& start, const Point3F& end, const Point3F& velocity,
                                   U32 mask, CollisionList* list, FindCallback callback, void* key,
                                   const Box3F* queryExpansion) {
    const Point3F delta = end - start;
    // Without movement there is nothing to sweep, so the call returns before touching the
    // collision list.
    if (std::fabs(delta.x) + std::fabs(delta.y) + std::fabs(delta.z) == 0)
        return false;
    // The box is given relative to the moving point. Adding its corners to the extent of the path
    // covers the start, the end and all between: a box of -1 to 1 moving from x 0 to 5 gives -1 to
    // 6.
    Box3F query(Point3F(std::min(start.x, end.x), std::min(start.y, end.y), std::min(start.z, end.z)),
                Point3F(std::max(start.x, end.x), std::max(start.y, end.y), std::max(start.z, end.z)));
    query.min += box.min;
    query.max += box.max;
    ExtrudedPolyList& extruded = sweepList();
    PolyQueryInfo info;
    info.polyList = &extruded;
    info.boundingBox = query;
    info.boundingSphere = sphereAround(query);
    info.key = key;

    Polyhedron& poly = boxPolyhedron();
    // The shape is placed at the start of the path, and extrude then stretches it along delta.
    poly.buildBox(MatrixF(true), Box3F(box.min + start, box.max + start));

    extruded.extrude(poly, delta);
    extruded.setVelocity(velocity);
    extruded.setCollisionList(list);
    setSweepInterest(extruded, velocity);
    // The expansion widens only the search for objects. The bounds passed to the callbacks in info
    // stay those of the sweep itself.
    Box3F find = query;
    if (queryExpansion) {
        find.min += queryExpansion->min;
        find.max += queryExpansion->max;
    }
    findObjects(find, mask, callback ? callback : buildCallback, &info);
    // Runs once every object found has added its polygons, and before the count is read.
    extruded.adjustCollisionTime();
    return list->count != 0;
}

bool Container::buildCollisionList(const Polyhedron& polyhedron, const Point3F& start, const Point3F& end,
                                   const Point3F& velocity, U32 mask, CollisionList* list, FindCallback callback,
                                   void* key) {
    const Point3F delta = end - start;
    if (std::fabs(delta.x) + std::fabs(delta.y) + std::fabs(delta.z) == 0)
        return false;
    Box3F query(Point3F(1e10f, 1e10f, 1e10f), Point3F(-1e10f, -1e10f, -1e10f));
    for (U32 i = 0; i < polyhedron.pointList.size(); i++)
        query.extend(polyhedron.pointList[i]);
    // This polyhedron already stands in its starting place, so start and end matter only by their
    // difference. The bounds grow only on the side moved towards: a delta of (3, 0, -2) adds 3 to
    // max.x and takes 2 off min.z.
    query.min += Point3F(std::min(0.0f, delta.x), std::min(0.0f, delta.y), std::min(0.0f, delta.z));
    query.max += Point3F(std::max(0.0f, delta.x), std::max(0.0f, delta.y), std::max(0.0f, delta.z));
    ExtrudedPolyList& extruded = sweepList();
    PolyQueryInfo info;
    info.polyList = &extruded;
    info.boundingBox = query;
    info.boundingSphere = sphereAround(query);
    info.key = key;
    extruded.extrude(polyhedron, delta);
    extruded.setVelocity(velocity);
    setSweepInterest(extruded, velocity);
    extruded.setCollisionList(list);
    findObjects(query, mask, callback ? callback : buildCallback, &info);
    extruded.adjustCollisionTime();
    return list->count != 0;
}

// ---- radius search ----

void Container::cleanupSearchVectors() {
    // The list owns these pointer objects, though not the scene objects they refer to. A position
    // of -1 means before the first result.
    for (U32 i = 0; i < mSearchList.size(); i++)
        delete mSearchList[i];
    mSearchList.clear();
    mCurrSearchPos = -1;
}

void Container::initRadiusSearch(const Point3F& point, F32 radius, U32 mask) {
    cleanupSearchVectors();
    mSearchReferencePoint = point;
    SimpleQueryList found;
    findObjects(Box3F(point - Point3F(radius, radius, radius), point + Point3F(radius, radius, radius)), mask,
                SimpleQueryList::insertionCallback, &found);
    for (U32 i = 0; i < found.list.size(); i++) {
        SceneObject* obj = found.list[i];
        // The first search used a cube, and this cuts it down to the sphere, measured to the
        // nearest part of each box. The comparison is strict, so a box just touching the radius is
        // left out; objects with global bounds stay in.
        if (obj->getWorldBox().getSqDistanceToPoint(point) < radius * radius || obj->isGlobalBounds())
            mSearchList.push_back(new SimObjectPtr<SceneObject>(obj));
    }
    const Point3F ref = mSearchReferencePoint;
    // The order goes by distance to the box centre, not to its nearest side, so a large object
    // that reaches close to the point can come after a small one.
    auto dist = [&](const SimObjectPtr<SceneObject>* p) {
        SceneObject* obj = p->get();
        return obj ? (obj->getWorldBox().getCenter() - ref).len() : 0.0f;
    };
    std::stable_sort(
        mSearchList.begin(), mSearchList.end(),
        [&](const SimObjectPtr<SceneObject>* a, const SimObjectPtr<SceneObject>* b) { return dist(a) < dist(b); });
}

S32 Container::containerSearchNext() {
    if (mCurrSearchPos >= S32(mSearchList.size()))
        return 0;
    // Steps over results whose object has been deleted since the search was made. Past the end the
    // position stays where it is and every further call returns 0, until a new search resets it.
    do {
        mCurrSearchPos++;
    } while (mCurrSearchPos < S32(mSearchList.size()) && !mSearchList[mCurrSearchPos]->get());
    if (mCurrSearchPos >= S32(mSearchList.size()))
        return 0;
    return S32(mSearchList[mCurrSearchPos]->get()->getId());
}

SceneObject* Container::currentSearchObject() {
    // There is no current object before the first containerSearchNext or after the last result,
    // and the result is also null if the object was deleted in the meantime. The distance
    // functions then return 0.
    if (mCurrSearchPos < 0 || mCurrSearchPos >= S32(mSearchList.size()))
        return nullptr;
    return mSearchList[mCurrSearchPos]->get();
}

F32 Container::containerSearchCurrDist() {
    SceneObject* obj = currentSearchObject();
    return obj ? (obj->getWorldBox().getCenter() - mSearchReferencePoint).len() : 0.0f;
}

F32 Container::containerSearchCurrRadiusDist() {
    SceneObject* obj = currentSearchObject();
    if (!obj)
        return 0.0f;
    const Box3F& box = obj->getWorldBox();
    const F32 minSide = std::min({box.len_x(), box.len_y(), box.len_z()});
    // A rough distance to the object's surface: the shortest side of the box is taken off the
    // distance to its centre, and the result never drops below 0. A box of 2 by 4 by 6 whose
    // centre is 10 away gives 8.
    const F32 d = (box.getCenter() - mSearchReferencePoint).len() - minSide;
    return d < 0 ? 0.0f : d;
}

// ---- script functions ----

namespace {
// Three numbers "x y z", those missing or unreadable 0; false (with an error) when one is not
// finite.
bool parsePoint(const char* fn, const char* text, Point3F& p) {
    const std::string what = std::string(fn) + " coordinates";
    p.set(0, 0, 0);
    return ScriptNumber::toPoint(text, what.c_str(), &p);
}
} // namespace

ConsoleFunction(containerBoxEmpty, bool, 4, 6, "(mask, center, xRadius [, yRadius [, zRadius]])") {
    // Arguments that are refused give false, the same answer as for a box with something in it.
    Point3F center(0, 0, 0);
    F32 xr = 0;
    if (!parsePoint("containerBoxEmpty", argv[2], center) ||
        !ScriptNumber::toFloat(argv[3], "containerBoxEmpty radius", &xr))
        return false;
    // Radii left out take the value of xRadius, so a call with three arguments tests a cube.
    F32 yr = xr, zr = xr;
    if ((argc > 4 && !ScriptNumber::toFloat(argv[4], "containerBoxEmpty radius", &yr)) ||
        (argc > 5 && !ScriptNumber::toFloat(argv[5], "containerBoxEmpty radius", &zr)))
        return false;
    const Box3F box(center - Point3F(xr, yr, zr), center + Point3F(xr, yr, zr));
    EarlyOutPolyList list;
    list.rejectNormal.set(0, 0, 0);
    // Adds a plane with the given normal through the given point. The six below face outwards from
    // the box: normal (1, 0, 0) through a max.x of 5 gives x - 5, which is negative inside.
    auto plane = [&](const Point3F& n, const Point3F& through) {
        list.clipPlaneList.push_back(PlaneF(n.x, n.y, n.z, -mDot(through, n)));
    };
    plane(Point3F(-1, 0, 0), box.min);
    plane(Point3F(0, 1, 0), box.max);
    plane(Point3F(1, 0, 0), box.max);
    plane(Point3F(0, -1, 0), box.min);
    plane(Point3F(0, 0, -1), box.min);
    plane(Point3F(0, 0, 1), box.max);
    const U32 mask = U32(dAtoi(argv[1]));
    return !gServerContainer.buildPolyList(box, mask, &list);
}

ConsoleFunction(initContainerRadiusSearch, void, 4, 4, "(center, radius, mask)") {
    Point3F center(0, 0, 0);
    F32 radius = 0;
    if (!parsePoint("initContainerRadiusSearch", argv[1], center) ||
        !ScriptNumber::toFloat(argv[2], "initContainerRadiusSearch radius", &radius)) {
        // A refused centre or radius starts a search that finds nothing.
        gServerContainer.initRadiusSearch(Point3F(0, 0, 0), 0, 0);
        return;
    }
    gServerContainer.initRadiusSearch(center, radius, U32(dAtoi(argv[3])));
}

ConsoleFunction(containerSearchNext, S32, 1, 1, "()") {
    // Script sees the object's id, or 0 when the results have run out, so a loop can use the value
    // as its condition.
    return gServerContainer.containerSearchNext();
}

ConsoleFunction(containerSearchCurrDist, F32, 1, 1, "()") {
    return gServerContainer.containerSearchCurrDist();
}

ConsoleFunction(containerSearchCurrRadiusDist, F32, 1, 1, "()") {
    return gServerContainer.containerSearchCurrRadiusDist();
}

ConsoleFunction(containerRayCast, const char*, 4, 5, "(start, end, mask [, exempt])") {
    Point3F start, end;
    if (!parsePoint("containerRayCast", argv[1], start) || !parsePoint("containerRayCast", argv[2], end))
        return "0";
    const U32 mask = U32(dAtoi(argv[3]));
    SceneObject* exempt = nullptr;
    if (argc > 4)
        exempt = dynamic_cast<SceneObject*>(Sim::findObject(argv[4]));
    // The exempt object has its collision switched off for the length of the cast only, so nothing
    // may return between this and the enableCollision below. An exempt argument that names no
    // scene object is ignored.
    if (exempt)
        exempt->disableCollision();
    RayInfo info;
    const bool hit = gServerContainer.castRay(start, end, mask, &info);
    if (exempt)
        exempt->enableCollision();
    if (!hit || !info.object)
        return "0";
    char* buf = Con::getReturnBuffer(256);
    // Seven numbers separated by spaces: the object's id, the hit point and the normal, both in
    // world space. A miss gives just "0".
    std::snprintf(buf, 256, "%d %g %g %g %g %g %g", S32(info.object->getId()), info.point.x, info.point.y, info.point.z,
                  info.normal.x, info.normal.y, info.normal.z);
    return buf;
}
