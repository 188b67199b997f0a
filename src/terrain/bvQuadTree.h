// Two small spatial utilities: a pyramid of bit masks over a square grid of points, which answers
// whether anything is set in a region at any resolution, and a ray caster over a square quadtree
// of height bounds that walks the squares along a ray nearest first.
#pragma once

#include <vector>

#include "collision/collision.h"
#include "core/bitVector.h"
#include "math/mPoint.h"

class BVQuadTree {
public:
    // From a square mask of (side × side) points; with none, from a mask of four set points.
    explicit BVQuadTree(const BitVector* mask = nullptr);
    ~BVQuadTree() = default;

    void init(const BitVector& mask);
    // Whether the cell holding p (0..1 over the whole mask) is set at that level (clamped).
    bool isSet(const Point2F& p, int level) const;
    bool isClear(const Point2F& p, int level) const { return !isSet(p, level); }

    U32 getLevelCount() const { return U32(mLevels.size()); }
    // Cells a side of the finest level.
    S32 getResolution() const { return mResolution; }
    const BitVector& getLevel(U32 k) const { return mLevels[k]; }

private:
    void buildHierarchy(U32 k);

    // Index 0 the coarsest (1 × 1), the last the finest.
    std::vector<BitVector> mLevels;
    S32 mResolution = 0;
};

// A ray caster over a quadtree of height bounds; subclasses give the bounds and the leaf test.
class QuadTreeTracer {
public:
    explicit QuadTreeTracer(U32 depth) : treeDepth(depth) {}
    virtual ~QuadTreeTracer() = default;

    // Lowest and highest height in a square of a level; positions in leaf units.
    virtual F32 getSquareMin(U32 level, const Point2I& pos) const = 0;
    virtual F32 getSquareMax(U32 level, const Point2I& pos) const = 0;
    // The exact test within one leaf over [t0, t1] of the ray.
    virtual bool castLeafRay(const Point2I& pos, const Point3F& start, const Point3F& end, const F32& t0, const F32& t1,
                             RayInfo* info) = 0;

    // The ray runs from start to end in coordinates normalised to 0..1 over the whole tree.
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info);

protected:
    // Levels: treeDepth − 1 is the whole square, 0 the leaves.
    U32 treeDepth;
};
