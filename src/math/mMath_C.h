// The portable math kernels, one per entry of the kernel table (mMathFn.h). Callers go
// through the table; these names exist so the installer and the tests can reach them.
#pragma once

#include "platform/types.h"

// Declares plain functions over raw F32 and F64 arrays whose storage the caller provides. Kernels
// with a separate out parameter write their result there, while the normalising, inverting,
// transposing and scaling ones change their argument in place. Signatures must match the table's
// pointers exactly, or the installer no longer compiles.
S32 m_mulDivS32_C(S32 a, S32 b, S32 c);
U32 m_mulDivU32_C(S32 a, S32 b, U32 c);
F32 m_catmullrom_C(F32 t, F32 p0, F32 p1, F32 p2, F32 p3);
void m_point2F_normalize_C(F32* v);
void m_point2F_normalize_f_C(F32* v, F32 len);
void m_point2D_normalize_C(F64* v);
void m_point2D_normalize_f_C(F64* v, F64 len);
void m_point3F_normalize_C(F32* v);
void m_point3F_normalize_f_C(F32* v, F32 len);
void m_point3D_normalize_C(F64* v);
void m_point3D_normalize_f_C(F64* v, F64 len);
void m_point3F_interpolate_C(const F32* from, const F32* to, F32 t, F32* out);
void m_point3D_interpolate_C(const F64* from, const F64* to, F64 t, F64* out);
// stride is the byte distance between successive points.
void m_point3F_bulk_dot_C(const F32* ref, const F32* points, U32 count, U32 stride, F32* out);
void m_point3F_bulk_dot_indexed_C(const F32* ref, const F32* points, U32 count, U32 stride, const U32* index, F32* out);
void m_quatF_set_matF_C(F32 x, F32 y, F32 z, F32 w, F32* m);
void m_matF_set_euler_C(const F32* e, F32* m);
// p supplies the translation column.
void m_matF_set_euler_point_C(const F32* e, const F32* p, F32* m);
void m_matF_identity_C(F32* m);
void m_matF_inverse_C(F32* m);
void m_matF_affineInverse_C(F32* m);
void m_matF_transpose_C(F32* m);
void m_matF_scale_C(F32* m, const F32* s);
// Rebuilds columns 1 and 2 around column 0.
void m_matF_normalize_C(F32* m);
F32 m_matF_determinant_C(const F32* m);
void m_matF_x_matF_C(const F32* a, const F32* b, F32* out);
void m_matF_x_point4F_C(const F32* m, const F32* p, F32* out);
void m_matF_x_scale_x_planeF_C(const F32* m, const F32* s, const F32* plane, F32* out);
// min and max are both input and output.
void m_matF_x_box3F_C(const F32* m, F32* min, F32* max);
