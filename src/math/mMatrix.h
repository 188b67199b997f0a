// MatrixF: a 4x4 single-precision matrix, 16 F32 in rows; element (row r, column c) is at
// index 4r + c. An affine matrix keeps its translation in column 3 (indices 3, 7, 11) and has
// the bottom row 0, 0, 0, 1. Points are column vectors: p' = M * p.
#pragma once

#include <cstring>

#include "math/mMathFn.h"
#include "math/mPoint.h"

class Box3F;

class MatrixF {
    F32 m[16];

public:
    // Uninitialised, like the other value types of the engine's hot paths; pass true for the
    // identity.
    MatrixF() {}
    explicit MatrixF(bool setIdentity) {
        if (setIdentity)
            identity();
    }
    explicit MatrixF(const Point3F& euler) { set(euler); }
    MatrixF(const Point3F& euler, const Point3F& p) { set(euler, p); }

    static U32 idx(U32 col, U32 row) { return col + (row << 2); }

    MatrixF& set(const Point3F& euler) {
        m_matF_set_euler(euler, m);
        return *this;
    }
    MatrixF& set(const Point3F& euler, const Point3F& p) {
        m_matF_set_euler_point(euler, p, m);
        return *this;
    }
    MatrixF& identity() {
        m_matF_identity(m);
        return *this;
    }
    bool isIdentity() const;
    bool isAffine() const;

    MatrixF& inverse() {
        m_matF_inverse(m);
        return *this;
    }
    // Exact only for an orthonormal rotation part.
    MatrixF& affineInverse() {
        m_matF_affineInverse(m);
        return *this;
    }
    // Inverse by cofactors; false (and unchanged) when |det| < 0.00001.
    bool fullInverse();
    MatrixF& transpose() {
        m_matF_transpose(m);
        return *this;
    }
    void transposeTo(F32* out) const;
    MatrixF& scale(const Point3F& s) {
        m_matF_scale(m, s);
        return *this;
    }
    // Re-orthonormalises the rotation part, keeping column 0's direction.
    MatrixF& normalize() {
        m_matF_normalize(m);
        return *this;
    }
    // Determinant of the upper-left 3x3.
    F32 determinant() const { return m_matF_determinant(m); }

    void getColumn(S32 col, Point4F* v) const { v->set(m[col], m[col + 4], m[col + 8], m[col + 12]); }
    void setColumn(S32 col, const Point4F& v) {
        m[col] = v.x;
        m[col + 4] = v.y;
        m[col + 8] = v.z;
        m[col + 12] = v.w;
    }
    void getColumn(S32 col, Point3F* v) const { v->set(m[col], m[col + 4], m[col + 8]); }
    void setColumn(S32 col, const Point3F& v) {
        m[col] = v.x;
        m[col + 4] = v.y;
        m[col + 8] = v.z;
    }
    Point3F getColumn3F(S32 col) const { return {m[col], m[col + 4], m[col + 8]}; }
    void getRow(S32 row, Point4F* v) const { v->set(m[row * 4], m[row * 4 + 1], m[row * 4 + 2], m[row * 4 + 3]); }
    void setRow(S32 row, const Point4F& v) {
        m[row * 4] = v.x;
        m[row * 4 + 1] = v.y;
        m[row * 4 + 2] = v.z;
        m[row * 4 + 3] = v.w;
    }
    void getRow(S32 row, Point3F* v) const { v->set(m[row * 4], m[row * 4 + 1], m[row * 4 + 2]); }
    void setRow(S32 row, const Point3F& v) {
        m[row * 4] = v.x;
        m[row * 4 + 1] = v.y;
        m[row * 4 + 2] = v.z;
    }
    Point3F getPosition() const { return getColumn3F(3); }
    void setPosition(const Point3F& p) { setColumn(3, p); }

    // this := this * a.
    MatrixF& mul(const MatrixF& a) {
        m_matF_x_matF(m, a.m, m);
        return *this;
    }
    // this := a * b.
    MatrixF& mul(const MatrixF& a, const MatrixF& b) {
        m_matF_x_matF(a.m, b.m, m);
        return *this;
    }
    MatrixF& mul(const MatrixF& a, F32 s);
    MatrixF& mul(F32 s);
    void mul(Point4F& p) const {
        Point4F r;
        m_matF_x_point4F(m, p, r);
        p = r;
    }
    // Point with translation.
    void mulP(Point3F& p) const {
        const Point3F s = p;
        mulP(s, &p);
    }
    void mulP(const Point3F& p, Point3F* d) const {
        d->set(m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
               m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]);
    }
    // Vector without translation.
    void mulV(Point3F& v) const {
        const Point3F s = v;
        mulV(s, &v);
    }
    void mulV(const Point3F& v, Point3F* d) const {
        d->set(m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
               m[8] * v.x + m[9] * v.y + m[10] * v.z);
    }
    // Axis-aligned bounds of the transformed box, in place.
    void mul(Box3F& b) const;

    MatrixF operator*(const MatrixF& b) const {
        MatrixF r;
        return r.mul(*this, b);
    }
    MatrixF& operator*=(const MatrixF& b) { return mul(b); }
    bool operator==(const MatrixF& b) const { return std::memcmp(m, b.m, sizeof(m)) == 0; }
    bool operator!=(const MatrixF& b) const { return !(*this == b); }

    operator F32*() { return m; }
    operator const F32*() const { return m; }
    F32& operator()(S32 row, S32 col) { return m[idx(col, row)]; }
    F32 operator()(S32 row, S32 col) const { return m[idx(col, row)]; }
};

// The identity, for callers that want a constant.
extern const MatrixF MatrixF_Identity;
