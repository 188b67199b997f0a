/*
 * Passes the host's options to the video interface and forwards the main loop's start, stop and
 * pass-end calls to it.
 */
#include "app/kioVideo.h"

#include "sdk/os/hostConfig.h"
#include "sdk/vi/VI.h"

void kioHostVideoConfigure() {
    const HostConfig& config = hostConfig();
    VIHostConfig vi;
    vi.realtime = config.realtime;
    vi.shotPath = config.shot;
    vi.shotsDir = config.shotsDir;
    // Zero and negative values both become 0 before the conversion to unsigned.
    vi.every = config.every > 0 ? U32(config.every) : 0;
    viHostConfigure(vi);
}

void kioVideoInit() {
    VIInit();
}

void kioHostVideoShutdown() {
    viHostShutdown();
}

unsigned kioVideoRetraces() {
    return VIGetRetraceCount();
}

void kioVideoEndPass(unsigned retracesAtStart) {
    if (VIGetRetraceCount() == retracesAtStart)
        viHostIdleField();
}
