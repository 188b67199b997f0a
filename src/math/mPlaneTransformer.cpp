/*
 * Caches a matrix, a scale and the matching normal matrix in set or setIdentity, so that transform
 * can carry many planes without inverting again.
 */
#include "math/mPlaneTransformer.h"

#include "sdk/mtx/mtx.h"

void PlaneTransformer::set(const MatrixF& m, const Point3F& s) {
    mTransform = m;
    mScale = s;
    MatrixF scaled = m;
    m_matF_scale(scaled, s);
    m_matF_transpose(scaled);
    m_matF_inverse(scaled);
    mTransposeInverse = scaled;
}

void PlaneTransformer::setIdentity() {
    // A function-local static is built on first use, so transformers constructed during static
    // initialisation are covered.
    static const struct Identity { MatrixF matrix{true}; } sIdentity;
    mTransform = sIdentity.matrix;
    mTransposeInverse = sIdentity.matrix;
    mScale.set(1.0f, 1.0f, 1.0f);
}

void PlaneTransformer::transform(const PlaneF& in, PlaneF& out) const {
    // A point on the plane, provided the normal has unit length.
    Point3F p(-in.d * in.x * mScale.x, -in.d * in.y * mScale.y, -in.d * in.z * mScale.z);
    PSMTXMultVec(reinterpret_cast<const F32(*)[4]>(static_cast<const F32*>(mTransform)),
                 reinterpret_cast<const Vec*>(&p.x), reinterpret_cast<Vec*>(&p.x));
    Point3F n;
    // Uses just the 3x3 part, so translation never affects the normal.
    PSMTXMultVecSR(reinterpret_cast<const F32(*)[4]>(static_cast<const F32*>(mTransposeInverse)),
                   reinterpret_cast<const Vec*>(&in.x), reinterpret_cast<Vec*>(&n.x));
    m_point3F_normalize(n);
    out.set(n.x, n.y, n.z, -mDot(p, n));
}
