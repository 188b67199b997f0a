/*
 * Thin wrappers over the video interface; unblanking is set first, then flushed to take effect.
 */
#include "appTestScreen.h"

#include "sdk/vi/VI.h"

namespace AppTest {

U32 retraceCount() {
    return VIGetRetraceCount();
}

std::vector<U8> shownFrame() {
    std::vector<U8> rgba;
    viHostFrame(rgba);
    return rgba;
}

void unblankOutput() {
    VISetBlack(false);
    VIFlush();
}

} // namespace AppTest
