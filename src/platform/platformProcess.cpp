#include "platform/platformProcess.h"

#include "sdk/os/os.h"

namespace Platform {

void debugBreak() {
    OSPanic("platformProcess", __LINE__, "Platform::debugBreak");
}

void forceShutdown(S32) {
    OSPanic("platformProcess", __LINE__, "Platform::forceShutdown");
}

} // namespace Platform
