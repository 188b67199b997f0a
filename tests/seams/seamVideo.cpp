#include "seamVideo.h"

#include "sdk/vi/VI.h"

namespace seams {

namespace {

// What a setter that answers with the previous callback holds now: set null, read, and put it back.
VIRetraceCallback installed(VIRetraceCallback (*set)(VIRetraceCallback)) {
    const VIRetraceCallback now = set(nullptr);
    set(now);
    return now;
}

} // namespace

bool preRetraceCallbackSet() {
    return installed(VISetPreRetraceCallback) != nullptr;
}

bool postRetraceCallbackSet() {
    return installed(VISetPostRetraceCallback) != nullptr;
}

} // namespace seams
