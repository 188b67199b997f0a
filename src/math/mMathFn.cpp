/*
 * Defines the kernel pointers and the thin functions that route the value types to them. Each
 * pointer starts on a portable kernel, and Math::init puts the whole table back on those kernels
 * through mInstallLibrary_C. The point methods and mTransformPlane call through the table, so
 * replacing a pointer changes their results too, while mCross goes straight to the SDK vector
 * routine. The table is plain shared state without locking, so swap pointers only while no other
 * thread is using it.
 */
#include "math/mMathFn.h"

#include "math/mMath_C.h"
#include "math/mMatrix.h"
#include "math/mPlane.h"
#include "sdk/mtx/mtx.h"

// These initialisers are address constants, so the table is filled before the constructor of any
// static object runs. MatrixF_Identity depends on that: its constructor calls m_matF_identity
// during static initialisation, which may come well before Math::init.
S32 (*m_mulDivS32)(S32, S32, S32) = m_mulDivS32_C;
U32 (*m_mulDivU32)(S32, S32, U32) = m_mulDivU32_C;
F32 (*m_catmullrom)(F32, F32, F32, F32, F32) = m_catmullrom_C;
void (*m_point2F_normalize)(F32*) = m_point2F_normalize_C;
void (*m_point2F_normalize_f)(F32*, F32) = m_point2F_normalize_f_C;
void (*m_point2D_normalize)(F64*) = m_point2D_normalize_C;
void (*m_point2D_normalize_f)(F64*, F64) = m_point2D_normalize_f_C;
void (*m_point3F_normalize)(F32*) = m_point3F_normalize_C;
void (*m_point3F_normalize_f)(F32*, F32) = m_point3F_normalize_f_C;
void (*m_point3D_normalize)(F64*) = m_point3D_normalize_C;
void (*m_point3D_normalize_f)(F64*, F64) = m_point3D_normalize_f_C;
void (*m_point3F_interpolate)(const F32*, const F32*, F32, F32*) = m_point3F_interpolate_C;
void (*m_point3D_interpolate)(const F64*, const F64*, F64, F64*) = m_point3D_interpolate_C;
void (*m_point3F_bulk_dot)(const F32*, const F32*, U32, U32, F32*) = m_point3F_bulk_dot_C;
void (*m_point3F_bulk_dot_indexed)(const F32*, const F32*, U32, U32, const U32*, F32*) = m_point3F_bulk_dot_indexed_C;
void (*m_quatF_set_matF)(F32, F32, F32, F32, F32*) = m_quatF_set_matF_C;
void (*m_matF_set_euler)(const F32*, F32*) = m_matF_set_euler_C;
void (*m_matF_set_euler_point)(const F32*, const F32*, F32*) = m_matF_set_euler_point_C;
void (*m_matF_identity)(F32*) = m_matF_identity_C;
void (*m_matF_inverse)(F32*) = m_matF_inverse_C;
void (*m_matF_affineInverse)(F32*) = m_matF_affineInverse_C;
void (*m_matF_transpose)(F32*) = m_matF_transpose_C;
void (*m_matF_scale)(F32*, const F32*) = m_matF_scale_C;
void (*m_matF_normalize)(F32*) = m_matF_normalize_C;
F32 (*m_matF_determinant)(const F32*) = m_matF_determinant_C;
void (*m_matF_x_matF)(const F32*, const F32*, F32*) = m_matF_x_matF_C;
void (*m_matF_x_point4F)(const F32*, const F32*, F32*) = m_matF_x_point4F_C;
void (*m_matF_x_scale_x_planeF)(const F32*, const F32*, const F32*, F32*) = m_matF_x_scale_x_planeF_C;
void (*m_matF_x_box3F)(const F32*, F32*, F32*) = m_matF_x_box3F_C;

// Mirrors the initialisers above entry for entry. A kernel added to the table needs a line in both
// places, or a pointer replaced at run time would keep its replacement after this call.
void mInstallLibrary_C() {
    m_mulDivS32 = m_mulDivS32_C;
    m_mulDivU32 = m_mulDivU32_C;
    m_catmullrom = m_catmullrom_C;
    m_point2F_normalize = m_point2F_normalize_C;
    m_point2F_normalize_f = m_point2F_normalize_f_C;
    m_point2D_normalize = m_point2D_normalize_C;
    m_point2D_normalize_f = m_point2D_normalize_f_C;
    m_point3F_normalize = m_point3F_normalize_C;
    m_point3F_normalize_f = m_point3F_normalize_f_C;
    m_point3D_normalize = m_point3D_normalize_C;
    m_point3D_normalize_f = m_point3D_normalize_f_C;
    m_point3F_interpolate = m_point3F_interpolate_C;
    m_point3D_interpolate = m_point3D_interpolate_C;
    m_point3F_bulk_dot = m_point3F_bulk_dot_C;
    m_point3F_bulk_dot_indexed = m_point3F_bulk_dot_indexed_C;
    m_quatF_set_matF = m_quatF_set_matF_C;
    m_matF_set_euler = m_matF_set_euler_C;
    m_matF_set_euler_point = m_matF_set_euler_point_C;
    m_matF_identity = m_matF_identity_C;
    m_matF_inverse = m_matF_inverse_C;
    m_matF_affineInverse = m_matF_affineInverse_C;
    m_matF_transpose = m_matF_transpose_C;
    m_matF_scale = m_matF_scale_C;
    m_matF_normalize = m_matF_normalize_C;
    m_matF_determinant = m_matF_determinant_C;
    m_matF_x_matF = m_matF_x_matF_C;
    m_matF_x_point4F = m_matF_x_point4F_C;
    m_matF_x_scale_x_planeF = m_matF_x_scale_x_planeF_C;
    m_matF_x_box3F = m_matF_x_box3F_C;
}

// Overwrites the whole table, so tuned kernels have to be installed after this call to stay in
// effect.
void Math::init() { mInstallLibrary_C(); }

// The kernel handles a plane as four consecutive F32 starting at x, which relies on PlaneF::d
// lying directly after the inherited x, y and z.
void mTransformPlane(const MatrixF& m, const Point3F& scale, const PlaneF& plane, PlaneF* out) {
    m_matF_x_scale_x_planeF(m, scale, &plane.x, &out->x);
}

// The casts depend on Point3F and the SDK's Vec both being three consecutive F32.
void mCross(const Point3F& a, const Point3F& b, Point3F* out) {
    PSVECCrossProduct(reinterpret_cast<const Vec*>(&a.x), reinterpret_cast<const Vec*>(&b.x),
                      reinterpret_cast<Vec*>(&out->x));
}

void Point2F::normalize() {
    m_point2F_normalize(&x);
}
void Point2F::normalize(F32 length) {
    m_point2F_normalize_f(&x, length);
}
void Point3F::normalize() {
    m_point3F_normalize(&x);
}
void Point3F::normalize(F32 length) {
    m_point3F_normalize_f(&x, length);
}
void Point3F::interpolate(const Point3F& from, const Point3F& to, F32 t) {
    m_point3F_interpolate(from, to, t, &x);
}
