// Refused calls of the GL emulation: counted, and reported on the console.
#include "console/console.h"

#include <cstdarg>
#include <cstdio>

namespace {
U32 g_refusedCalls = 0;
} // namespace

void zuvedRefuse(const char* fmt, ...) {
    ++g_refusedCalls;
    char buf[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    Con::errorf("%s", buf);
}

void zuvedReportError(const char* fmt, ...) {
    char buf[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    Con::errorf("%s", buf);
}

U32 zuvedHostRefusedCalls() {
    return g_refusedCalls;
}
