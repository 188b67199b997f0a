// Matrix, vector and quaternion routines of the console's math library, in plain C++.
// Matrices are row-major: a Mtx is three rows of four (affine, translation in column 3),
// a Mtx44 four rows of four. Vectors transform as columns: v' = M * v.
#pragma once

#include "platform/types.h"

typedef F32 Mtx[3][4];
typedef F32 Mtx44[4][4];
typedef F32 (*MtxPtr)[4];

struct Vec {
    F32 x, y, z;
};

struct Quaternion {
    F32 x, y, z, w;
};

// 4x4 matrices.
void PSMTX44Identity(Mtx44 m);
void PSMTX44Copy(const Mtx44 src, Mtx44 dst);
void PSMTX44Concat(const Mtx44 a, const Mtx44 b, Mtx44 ab); // ab may alias a or b
void PSMTX44Transpose(const Mtx44 src, Mtx44 xpose);        // may work in place
// General inverse by Gauss-Jordan elimination with partial pivoting. Returns 0 and leaves
// inv untouched when the matrix is singular, 1 otherwise. inv may alias src.
U32 C_MTX44Inverse(const Mtx44 src, Mtx44 inv);
// Rotation about 'x', 'y' or 'z' (either case) from the sine and cosine of the angle.
void PSMTX44RotTrig(Mtx44 m, char axis, F32 sinA, F32 cosA);

// 3x4 affine matrices.
void PSMTXMultVec(const Mtx m, const Vec* src, Vec* dst);   // rotation, scale and translation
void PSMTXMultVecSR(const Mtx m, const Vec* src, Vec* dst); // rotation and scale only

// Vectors; every destination may alias a source.
void PSVECAdd(const Vec* a, const Vec* b, Vec* ab);
void PSVECSubtract(const Vec* a, const Vec* b, Vec* a_b);
void PSVECScale(const Vec* src, Vec* dst, F32 scale);
void PSVECNormalize(const Vec* src, Vec* unit);
F32 PSVECMag(const Vec* v);
F32 PSVECSquareMag(const Vec* v);
F32 PSVECDotProduct(const Vec* a, const Vec* b);
void PSVECCrossProduct(const Vec* a, const Vec* b, Vec* axb);

// Quaternions (x, y, z, w); products are Hamilton products, p on the left.
void PSQUATAdd(const Quaternion* p, const Quaternion* q, Quaternion* r);
void PSQUATSubtract(const Quaternion* p, const Quaternion* q, Quaternion* r);
void PSQUATMultiply(const Quaternion* p, const Quaternion* q, Quaternion* pq);
void PSQUATDivide(const Quaternion* p, const Quaternion* q, Quaternion* r); // r = p * q^-1
void PSQUATInverse(const Quaternion* src, Quaternion* inv);                 // zero stays zero
void PSQUATNormalize(const Quaternion* src, Quaternion* unit);              // zero stays zero
F32 PSQUATDotProduct(const Quaternion* p, const Quaternion* q);
// Spherical interpolation from p (t = 0) to q (t = 1) along the shorter arc.
void C_QUATSlerp(const Quaternion* p, const Quaternion* q, Quaternion* r, F32 t);
// Rotation of rad radians about axis (normalised here; a zero axis gives the identity).
void C_QUATRotAxisRad(Quaternion* r, const Vec* axis, F32 rad);
