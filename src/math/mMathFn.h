// The math kernel table: every heavy vector and matrix operation of the engine goes through
// one of these pointers, so a platform can install tuned kernels without touching callers.
// Conventions: a matrix is 16 F32 in rows (element row r, column c at 4r + c), translation in
// column 3, points are column vectors; a plane is (nx, ny, nz, d) with n.p + d = 0; a
// quaternion is (x, y, z, w).
#pragma once

#include <cmath>

#include "math/mConstants.h"
#include "platform/types.h"

class MatrixF;
class Point3F;
class PlaneF;

extern S32 (*m_mulDivS32)(S32 a, S32 b, S32 c);
extern U32 (*m_mulDivU32)(S32 a, S32 b, U32 c);
extern F32 (*m_catmullrom)(F32 t, F32 p0, F32 p1, F32 p2, F32 p3);

extern void (*m_point2F_normalize)(F32* v);
extern void (*m_point2F_normalize_f)(F32* v, F32 len);
extern void (*m_point2D_normalize)(F64* v);
extern void (*m_point2D_normalize_f)(F64* v, F64 len);
extern void (*m_point3F_normalize)(F32* v);
extern void (*m_point3F_normalize_f)(F32* v, F32 len);
extern void (*m_point3D_normalize)(F64* v);
extern void (*m_point3D_normalize_f)(F64* v, F64 len);
extern void (*m_point3F_interpolate)(const F32* from, const F32* to, F32 t, F32* out);
extern void (*m_point3D_interpolate)(const F64* from, const F64* to, F64 t, F64* out);
extern void (*m_point3F_bulk_dot)(const F32* ref, const F32* points, U32 count, U32 stride, F32* out);
extern void (*m_point3F_bulk_dot_indexed)(const F32* ref, const F32* points, U32 count, U32 stride, const U32* index,
                                          F32* out);

extern void (*m_quatF_set_matF)(F32 x, F32 y, F32 z, F32 w, F32* m);
extern void (*m_matF_set_euler)(const F32* e, F32* m);
extern void (*m_matF_set_euler_point)(const F32* e, const F32* p, F32* m);
extern void (*m_matF_identity)(F32* m);
extern void (*m_matF_inverse)(F32* m);
extern void (*m_matF_affineInverse)(F32* m);
extern void (*m_matF_transpose)(F32* m);
extern void (*m_matF_scale)(F32* m, const F32* s);
extern void (*m_matF_normalize)(F32* m);
extern F32 (*m_matF_determinant)(const F32* m);
extern void (*m_matF_x_matF)(const F32* a, const F32* b, F32* out);
extern void (*m_matF_x_point4F)(const F32* m, const F32* p, F32* out);
extern void (*m_matF_x_scale_x_planeF)(const F32* m, const F32* s, const F32* plane, F32* out);
extern void (*m_matF_x_box3F)(const F32* m, F32* min, F32* max);

// Points every kernel pointer at its portable form. Harmless to call more than once.
void mInstallLibrary_C();

namespace Math {
// Library start-up: installs the kernels.
void init();
} // namespace Math

// Carries a plane through a scale followed by a matrix (exact for rigid matrices).
void mTransformPlane(const MatrixF& m, const Point3F& scale, const PlaneF& plane, PlaneF* out);

inline F32 mRadToDeg(F32 r) {
    return r * 180.0f / M_PI_F;
}
inline F32 mDegToRad(F32 d) {
    return d * M_PI_F / 180.0f;
}

template <class T> inline T mClamp(T v, T lo, T hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
inline F32 mClampF(F32 v, F32 lo, F32 hi) {
    return mClamp(v, lo, hi);
}
inline F32 mLerp(F32 a, F32 b, F32 t) {
    return a + (b - a) * t;
}
inline bool mIsZero(F32 v, F32 eps = POINT_EPSILON) {
    return v > -eps && v < eps;
}
