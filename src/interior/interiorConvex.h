// One convex collision hull of an interior (an ordinary or a vehicle hull) as a collision convex.
//
// Hull feature string of hull point i (at mHullFeatureOffsets[hullStart + i]; one byte a field):
//   V, V x hull-local point index         the feature vertices, numbered 0..V-1
//   E, E x (vertex a, vertex b)           feature edges
//   F, F x {K, planeOffset, first, second, K-2 further vertices}   feature faces (K >= 3)
// The poly-list string that getPolyList replays is drawn in interiorHullPolyList.cpp.
#pragma once

#include "collision/convex.h"

class Interior;

class InteriorConvex : public Convex {
public:
    Interior* pInterior = nullptr;
    // h >= 0 names mConvexHulls[h]; a negative value names mVehicleConvexHulls[-(h + 1)].
    S32 hullId = 0;
    Box3F box; // the hull's bounds in interior space

    InteriorConvex() { type = InteriorConvexType; }

    bool isVehicleHull() const { return hullId < 0; }
    Box3F getBoundingBox() const override;
    Box3F getBoundingBox(const MatrixF& mat, const Point3F& scale) const override;
    Point3F support(const Point3F& v) const override;
    void getFeatures(const MatrixF& mat, const Point3F& n, ConvexFeature* cf) override;
    void getPolyList(AbstractPolyList* list) override;
};
