/*
 * Builds a pyramid of bit grids from a mask of points and looks points up in the grid of a chosen
 * level. The finest grid is made first and the coarser ones are then put in front of it, each made
 * from the one before. The ray caster shares no data with the pyramid: it splits a ray's parameter
 * range at the midlines of squares and leaves the bounds and leaf hits to its virtual methods.
 */
#include "terrain/bvQuadTree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/frameAllocator.h"

BVQuadTree::BVQuadTree(const BitVector* mask) {
    if (mask) {
        init(*mask);
    } else {
        BitVector single(4);
        single.set();
        init(single);
    }
}

void BVQuadTree::init(const BitVector& mask) {
    mLevels.clear();
    const S32 side = S32(std::sqrt(F64(mask.getSize())));
    mResolution = side - 1;
    if (mResolution <= 0)
        return;
    // N points a side bound N - 1 cells, and a cell is set when one of its four corner points is.
    // A mask of 5 x 5 points gives 4 x 4 cells, then k = 2 and the recursion adds grids of 2 x 2
    // and 1 x 1.
    BitVector finest(U32(mResolution * mResolution));
    for (S32 y = 0; y < mResolution; y++)
        for (S32 x = 0; x < mResolution; x++) {
            auto bit = [&](S32 bx, S32 by) { return mask.test(U32(by * side + bx)); };
            if (bit(x, y) || bit(x + 1, y) || bit(x, y + 1) || bit(x + 1, y + 1))
                finest.set(U32(y * mResolution + x));
        }
    mLevels.push_back(std::move(finest));
    const S32 k = S32(std::floor(std::log2(F64(mResolution))));
    if (k > 0)
        buildHierarchy(U32(k - 1));
}

void BVQuadTree::buildHierarchy(U32 k) {
    const U32 side = 1u << k;
    // This refers into mLevels, so it must not be used after the insert below, which moves the
    // elements.
    const BitVector& finer = mLevels.front();
    const U32 finerSide = side * 2;
    BitVector level(side * side);
    for (U32 y = 0; y < side; y++)
        for (U32 x = 0; x < side; x++) {
            auto bit = [&](U32 bx, U32 by) {
                return by * finerSide + bx < finer.getSize() && finer.test(by * finerSide + bx);
            };
            if (bit(2 * x, 2 * y) || bit(2 * x + 1, 2 * y) || bit(2 * x, 2 * y + 1) || bit(2 * x + 1, 2 * y + 1))
                level.set(y * side + x);
        }
    mLevels.insert(mLevels.begin(), std::move(level));
    if (k > 0)
        buildHierarchy(k - 1);
}

bool BVQuadTree::isSet(const Point2F& p, int level) const {
    if (mLevels.empty())
        return false;
    level = std::clamp(level, 0, S32(mLevels.size()) - 1);
    const F32 n = F32(1u << level);
    // The row is truncated before it is scaled: with n = 4, p = (0.6, 0.3) lies in row 1 and gives
    // 4 * 1.6 = 6.4, hence cell 6.
    const U32 index = U32(S32(n * (p.x + F32(S32(p.y * n)))));
    const BitVector& bits = mLevels[level];
    return index < bits.getSize() && bits.test(index);
}

bool QuadTreeTracer::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    struct Entry {
        S32 x, y, level;
        F32 t0, t1;
    };
    const U32 mark = FrameAllocator::getWaterMark();
    // A popped square pushes three children at most, so the stack grows by no more than two
    // entries a level.
    const U32 capacity = 3 * treeDepth + 1;
    Entry* stack = static_cast<Entry*>(FrameAllocator::alloc(sizeof(Entry) * capacity));
    U32 sp = 0;
    stack[sp++] = {0, 0, S32(treeDepth) - 1, 0.0f, 1.0f};
    const F32 n = F32(1u << (treeDepth - 1));
    const F32 dx = end.x - start.x, dy = end.y - start.y;
    const F32 invX = dx != 0 ? 1.0f / dx : 0.0f, invY = dy != 0 ? 1.0f / dy : 0.0f;
    auto crossX = [&](F32 c) { return dx == 0 ? FLT_MAX : (c - start.x) * invX; };
    auto crossY = [&](F32 c) { return dy == 0 ? FLT_MAX : (c - start.y) * invY; };

    while (sp > 0) {
        const Entry e = stack[--sp];
        const F32 z0 = start.z + e.t0 * (end.z - start.z), z1 = start.z + e.t1 * (end.z - start.z);
        const Point2I pos(e.x, e.y);
        const F32 lo = getSquareMin(U32(e.level), pos), hi = getSquareMax(U32(e.level), pos);
        // Height is linear in t, so if both ends of the interval lie beyond the same bound,
        // everything between them does too.
        if ((z0 < lo && z1 < lo) || (z0 > hi && z1 > hi))
            continue;
        if (e.level == 0) {
            if (castLeafRay(pos, start, end, e.t0, e.t1, info)) {
                FrameAllocator::setWaterMark(mark);
                return true;
            }
            continue;
        }
        const S32 h = 1 << (e.level - 1);
        const F32 xm = F32(e.x + h) / n, ym = F32(e.y + h) / n;
        F32 tx = crossX(xm), ty = crossY(ym);
        // A midline crossed before t0 is behind this interval; FLT_MAX makes it count as not
        // crossed.
        if (tx < e.t0)
            tx = FLT_MAX;
        if (ty < e.t0)
            ty = FLT_MAX;
        const F32 px = start.x + e.t0 * dx, py = start.y + e.t0 * dy;
        const S32 xo = px > xm ? h : 0, yo = py > ym ? h : 0;
        const S32 l = e.level - 1;
        const Entry first{e.x + xo, e.y + yo, l, e.t0, e.t1};
        auto at = [&](S32 ox, S32 oy, F32 a, F32 b) { return Entry{e.x + ox, e.y + oy, l, a, b}; };
        // Children are pushed farthest first, so the nearest is popped next. From (0.1, 0.2) to
        // (0.9, 0.6) the root has tx = 0.5 and ty = 0.75: the low corner child runs to 0.5, its x
        // neighbour to 0.75 and the diagonal one to 1.
        if (tx > e.t1 && ty > e.t1) {
            stack[sp++] = first;
        } else if (tx < ty) {
            if (ty <= e.t1)
                stack[sp++] = at(h - xo, h - yo, ty, e.t1);
            stack[sp++] = at(h - xo, yo, tx, ty <= e.t1 ? ty : e.t1);
            stack[sp++] = at(xo, yo, e.t0, tx);
        } else if (ty < tx) {
            if (tx <= e.t1)
                stack[sp++] = at(h - xo, h - yo, tx, e.t1);
            stack[sp++] = at(xo, h - yo, ty, tx <= e.t1 ? tx : e.t1);
            stack[sp++] = at(xo, yo, e.t0, ty);
        } else {
            stack[sp++] = at(h - xo, h - yo, tx, e.t1);
            stack[sp++] = at(xo, yo, e.t0, tx);
        }
    }
    FrameAllocator::setWaterMark(mark);
    return false;
}
