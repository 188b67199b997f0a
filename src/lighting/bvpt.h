// A bounding-volume partition tree: a two-way space partition with one axis-aligned splitting
// plane per node, through the centre of the node's box. An object whose box straddles a node's
// plane stays at that node; the others sink into the child on their side. A segment query
// returns every object stored in a node whose region the segment passes through.
#pragma once

#include "core/tVector.h"
#include "math/mBox.h"
#include "math/mPlane.h"

// Sorts objects by bounding box into a tree that grows on demand, then gathers the candidates
// along a segment. init() gives the root its box and plane, and storeObject() walks down from
// there, creating a child only when an object needs it. collectObjectsClipped() trims a segment to
// the root box, and collectObjectsUnclipped() follows it down, cutting it at each plane it
// crosses. Storing and collecting must agree about points exactly on a plane: both count them as
// negative.
template <class T> class BVPT {
public:
    // AxisNone has two uses: as mAxis it marks a node that cannot split, as mExcludedAxis it means
    // that no axis is barred.
    enum axisType { AxisX = 0, AxisY = 1, AxisZ = 2, AxisNone = 3 };
    // Objects stop sinking at this depth, and at a node that has no axis left to split along,
    // so that zero-extent boxes cannot make the descent endless.
    enum { MaxDepth = 32 };

    BVPT() { reset(); }
    BVPT(const Box3F& box, axisType excluded) {
        reset();
        mBox = box;
        mExcludedAxis = excluded;
        calculatePartition();
    }
    ~BVPT() { destroyChildren(); }
    // A node deletes its children through raw pointers, so a member-wise copy would delete them
    // twice.
    BVPT(const BVPT&) = delete;
    BVPT& operator=(const BVPT&) = delete;

    void init(const Box3F& box) { init(box, AxisNone); }
    void init(const Box3F& box, axisType excluded) {
        destroyChildren();
        reset();
        mBox = box;
        mExcludedAxis = excluded;
        calculatePartition();
    }

    // Picks the longest side that is not excluded. The strict comparison starting from 0 passes
    // over flat sides and lets the lower axis win a tie: a box of 8 x 8 x 2 splits along X, and
    // its 4 x 8 x 2 children along Y.
    void calculatePartition() {
        const Point3F extent = mBox.max - mBox.min;
        mAxis = AxisNone;
        F32 best = 0.0f;
        for (int a = 0; a < 3; ++a)
            if (extent[a] > best && a != mExcludedAxis) {
                mAxis = axisType(a);
                best = extent[a];
            }
        if (mAxis == AxisNone) {
            mPlane.set(0, 0, 0, 0);
            return;
        }
        Point3F normal(0, 0, 0);
        normal[mAxis] = 1.0f;
        mPlane.set(normal.x, normal.y, normal.z, -(mBox.min[mAxis] + 0.5f * extent[mAxis]));
    }

    void storeObject(const Box3F& box, const T& object) { storeObject(box, object, 0); }

    void collectObjectsClipped(Point3F start, Point3F end, Vector<T>& out) const {
        F32 t;
        Point3F n;
        if (!mBox.isContained(start)) {
            if (!mBox.collideLine(start, end, &t, &n) || t < 0.0f || t > 1.0f)
                return;
            start = start + (end - start) * t;
        }
        if (!mBox.isContained(end)) {
            if (!mBox.collideLine(end, start, &t, &n) || t < 0.0f || t > 1.0f)
                return;
            end = end + (start - end) * t;
        }
        collectObjectsUnclipped(start, end, out);
    }

    // Appends to out without clearing it. Objects are not tested against the segment themselves,
    // so the caller gets candidates and not hits.
    void collectObjectsUnclipped(const Point3F& start, const Point3F& end, Vector<T>& out) const {
        for (U32 i = 0; i < mObjects.size(); ++i)
            out.push_back(mObjects[i]);
        if (!mPositiveChild && !mNegativeChild)
            return;
        const F32 d0 = mPlane.distToPlane(start);
        const F32 d1 = mPlane.distToPlane(end);
        // The ends lie on different sides, so each child gets only its part. With the plane at x =
        // 4, start x = 6 and end x = 2: d0 = 2, den = -4, t = 0.5 and m lies at x = 4.
        if ((d0 > 0) != (d1 > 0)) {
            const Point3F dir = end - start;
            const F32 den = mDot(dir, mPlane.getNormal());
            if (den == 0.0f)
                return;
            const F32 t = -d0 / den;
            const Point3F m = t > 0 ? start + dir * t : start;
            const Point3F& positiveEnd = d0 > 0 ? start : end;
            const Point3F& negativeEnd = d0 > 0 ? end : start;
            if (mPositiveChild)
                mPositiveChild->collectObjectsUnclipped(positiveEnd, m, out);
            if (mNegativeChild)
                mNegativeChild->collectObjectsUnclipped(m, negativeEnd, out);
        } else if (d0 > 0) {
            if (mPositiveChild)
                mPositiveChild->collectObjectsUnclipped(start, end, out);
        } else if (mNegativeChild) {
            mNegativeChild->collectObjectsUnclipped(start, end, out);
        }
    }

    void clear() {
        destroyChildren();
        reset();
    }

    // ---- inspection ----
    const PlaneF& getPlane() const { return mPlane; }
    axisType getAxis() const { return mAxis; }
    axisType getExcludedAxis() const { return mExcludedAxis; }
    const Box3F& getBox() const { return mBox; }
    const Vector<T>& getObjects() const { return mObjects; }
    const BVPT* getPositiveChild() const { return mPositiveChild; }
    const BVPT* getNegativeChild() const { return mNegativeChild; }

private:
    // Only forgets the children, so destroyChildren() has to run first where there are some, or
    // they leak. With mAxis at AxisNone, whatever is stored before init() stays in this node.
    void reset() {
        mPlane.set(0, 0, 0, 0);
        mObjects.clear();
        mPositiveChild = mNegativeChild = nullptr;
        mAxis = AxisNone;
        mExcludedAxis = AxisNone;
        mBox.min.set(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
        mBox.max.set(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
    }

    void destroyChildren() {
        delete mPositiveChild;
        delete mNegativeChild;
        mPositiveChild = mNegativeChild = nullptr;
    }

    void storeObject(const Box3F& box, const T& object, U32 depth) {
        BVPT* node = this;
        for (;;) {
            // The plane is perpendicular to one axis, so the two extreme corners settle the side.
            // With the split at 4, a box from 2 to 4 goes negative, one from 5 to 6 positive, and
            // one from 4 to 6 stays here.
            const bool minSide = node->mPlane.distToPlane(box.min) > 0;
            const bool maxSide = node->mPlane.distToPlane(box.max) > 0;
            if (minSide != maxSide || node->mAxis == AxisNone || depth >= MaxDepth) {
                node->mObjects.push_back(object);
                return;
            }
            const F32 split = -node->mPlane.d;
            BVPT*& child = minSide ? node->mPositiveChild : node->mNegativeChild;
            if (!child) {
                Box3F childBox = node->mBox;
                if (minSide)
                    childBox.min[node->mAxis] = split;
                else
                    childBox.max[node->mAxis] = split;
                child = new BVPT(childBox, node->mExcludedAxis);
            }
            node = child;
            ++depth;
        }
    }

    PlaneF mPlane;
    Vector<T> mObjects;
    BVPT* mPositiveChild = nullptr;
    BVPT* mNegativeChild = nullptr;
    axisType mAxis = AxisNone;
    axisType mExcludedAxis = AxisNone;
    Box3F mBox;
};
