#include "platform/profiler.h"

#include "platform/platformTime.h"

Profiler* gProfiler = nullptr;

namespace {
// Built at start-up as on the console, but never installed as gProfiler.
Profiler gProfilerObject;
} // namespace

ProfilerRootData::ProfilerRootData() {
    if (gProfiler)
        gProfiler->reset();
}

ProfilerRoot* profilerGetRoot(const char*) {
    return nullptr;
}

void startHighResolutionTimer(U32 time[2]) {
    time[0] = Platform::getRealMilliseconds();
}

U32 endHighResolutionTimer(U32 time[2]) {
    return Platform::getRealMilliseconds() - time[0];
}
