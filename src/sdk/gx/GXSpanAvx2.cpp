// The vector pixel pipeline on eight lanes, compiled for AVX2 and called only when the CPU has it.
#include "sdk/gx/GXSpan.h"

#include "sdk/gx/GXSpanKernel.h"

U64 gxShadeSpanAvx2(const GXSpanDraw& d, const GXSpanTri& t, const GXSpanRow* rows, S32 nRows, S32 ex1, S32 ex2) {
    return shadeSpanLanes<8>(d, t, rows, nRows, ex1, ex2);
}
