// The convex piece of every object that collides as a box, and its world-aligned variant.
#pragma once

#include "collision/convex.h"

class BoxConvex : public Convex {
public:
    Point3F center;
    Point3F size; // half extents, non-negative

    BoxConvex() { type = BoxConvexType; }
    ~BoxConvex() override;
    void init(SceneObject* obj) { object = obj; }

    Point3F getVertex(S32 k) const;
    Point3F support(const Point3F& v) const override;
    void getFeatures(const MatrixF& mat, const Point3F& n, ConvexFeature* cf) override;
    void getPolyList(AbstractPolyList* list) override;
    void emitEdge(S32 a, S32 b, const MatrixF& mat, ConvexFeature* cf);
    void emitFace(S32 face, const MatrixF& mat, ConvexFeature* cf);
};

class OrthoBoxConvex : public BoxConvex {
public:
    // Only the object's position survives; rewritten on every getTransform.
    mutable MatrixF orthoMatrix{true};

    ~OrthoBoxConvex() override;
    const MatrixF& getTransform() const override;
};
