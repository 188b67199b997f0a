// The GL emulation's start and the wait for the processor, apart from the engine's platform
// headers.
#include "gfx/zuvEdInternal.h"
#include "sdk/vi/VI.h"

void guiBenchStartGL() {
    zuvedHostShutdown();
    VIHostConfig config;
    viHostConfigure(config);
    zuvedInit();
}

// Waits until the processor has drawn everything sent.
void guiBenchFinish() {
    GXDrawDone();
}

// A frame recorded into a display list reaches no processor: recording measures everything
// before it. Replaying the list measures the processor's own work.
unsigned guiBenchBeginRecording() {
    const GLuint list = zuvedGenLists(1);
    zuvedNewList(list, GL_COMPILE);
    return list;
}

void guiBenchEndRecording() {
    zuvedEndList();
}

void guiBenchReplay(unsigned list) {
    zuvedCallList(list);
    GXDrawDone();
    zuvedDeleteLists(list, 1);
}
