// Carries planes through a matrix combined with a non-uniform scale.
#pragma once

#include "math/mMatrix.h"
#include "math/mPlane.h"

class PlaneTransformer {
public:
    MatrixF mTransform;
    Point3F mScale;
    MatrixF mTransposeInverse; // inverse of the transpose of transform * diag(scale, 1)

    PlaneTransformer() { setIdentity(); }
    void set(const MatrixF& m, const Point3F& scale);
    void setIdentity();
    void transform(const PlaneF& in, PlaneF& out) const;
};
