// Command writers for the matrix memory, the current matrix selection and the projection.
#pragma once

#include "gfx/GDBase.h"

void GDLoadPosMtxImm(const Mtx m, U32 id);
// Loads the upper-left 3x3 of m as the normal matrix that goes with position matrix id.
void GDLoadNrmMtxImm(const Mtx m, U32 id);
// 2 or 3 rows of m, by type; ids from GX_PTTEXMTX0 address the post-transform matrices.
void GDLoadTexMtxImm(const F32 (*m)[4], U32 id, GXTexMtxType type);
void GDSetCurrentMtx(U32 position, U32 tex0, U32 tex1, U32 tex2, U32 tex3, U32 tex4, U32 tex5, U32 tex6, U32 tex7);
// Sends the perspective (x, z, y, z, z, w terms) or orthographic form of a 4x4 projection.
void GDSetProjection(const Mtx44 m, GXProjectionType type);
