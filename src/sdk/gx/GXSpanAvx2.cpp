// The vector pixel pipeline on eight lanes, compiled for AVX2 and called only when the CPU has it.
#include "sdk/gx/GXSpan.h"

#include "sdk/gx/GXSpanKernel.h"

U64 gxShadeSpanAvx2(const GXSpanDraw& d, const GXSpanTri& t, S32 y, S32 x, S32 count, S32 w1, S32 w2, S32 ex1,
                    S32 ex2) {
    return shadeSpanLanes<8>(d, t, y, x, count, w1, w2, ex1, ex2);
}
