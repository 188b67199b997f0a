// Refused calls of the GL emulation: counted, and reported on the console.
#include "console/console.h"

#include <cstdarg>
#include <cstdio>

namespace {
U32 g_refusedCalls = 0;
} // namespace

namespace {
void reportV(const char* fmt, va_list args) {
    char buf[256];
    std::vsnprintf(buf, sizeof(buf), fmt, args);
    Con::errorf("%s", buf);
}
} // namespace

void zuvedRefuse(const char* fmt, ...) {
    ++g_refusedCalls;
    va_list args;
    va_start(args, fmt);
    reportV(fmt, args);
    va_end(args);
}

void zuvedReportError(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    reportV(fmt, args);
    va_end(args);
}

U32 zuvedHostRefusedCalls() {
    return g_refusedCalls;
}
