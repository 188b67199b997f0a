// Real roots of polynomials of degree 2, 3 and 4, returned in ascending order; the count is
// the result. Callers go through the pointers; the cubic and quartic call the lower degrees
// through them too. A leading coefficient within 1e-8 of zero drops to the lower degree.
#pragma once

#include "platform/types.h"

extern U32 (*mSolveQuadratic)(F32 a, F32 b, F32 c, F32* x);
extern U32 (*mSolveCubic)(F32 a, F32 b, F32 c, F32 d, F32* x);
extern U32 (*mSolveQuartic)(F32 a, F32 b, F32 c, F32 d, F32 e, F32* x);

U32 mSolveQuadratic_c(F32 a, F32 b, F32 c, F32* x);
U32 mSolveCubic_c(F32 a, F32 b, F32 c, F32 d, F32* x);
U32 mSolveQuartic_c(F32 a, F32 b, F32 c, F32 d, F32 e, F32* x);
