// The vector pixel pipeline on four lanes (SSE2, the base instruction set of the host), and the choice
// of the widest pipeline the CPU runs.
#include "sdk/gx/GXSpan.h"

#include "sdk/gx/GXSpanKernel.h"

#include <cstdlib>

U64 gxShadeSpanSse2(const GXSpanDraw& d, const GXSpanTri& t, const GXSpanRow* rows, S32 nRows, S32 ex1, S32 ex2) {
    return shadeSpanLanes<4>(d, t, rows, nRows, ex1, ex2);
}

namespace {

bool envSet(const char* name) {
    const char* env = std::getenv(name);
    return env && *env && *env != '0';
}

} // namespace

bool gxScalarOnly() {
    return envSet("BRASK_GX_SCALAR");
}

GXSpanFn gxSpanShader() {
    if (gxScalarOnly())
        return nullptr;
#if defined(__x86_64__) || defined(__i386__)
    if (!envSet("BRASK_GX_NO_AVX2") && __builtin_cpu_supports("avx2"))
        return &gxShadeSpanAvx2;
#endif
    return &gxShadeSpanSse2;
}
