// The GL emulation's start and the finish of a frame for the text benchmark, apart from the
// engine's platform headers.
#include "gfx/zuvEdInternal.h"
#include "sdk/vi/VI.h"

void dglBenchStartGL() {
    zuvedHostShutdown();
    VIHostConfig config;
    viHostConfigure(config);
    zuvedInit();
}

// Waits until the processor has drawn everything sent.
void dglBenchFinish() {
    GXDrawDone();
}
