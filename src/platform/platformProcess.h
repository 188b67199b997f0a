// Ways the program stops. Both end the process through OSPanic (which tests can make throw).
#pragma once

#include "platform/types.h"

namespace Platform {
// Stops on a trap after a failed fatal assertion.
[[noreturn]] void debugBreak();
// Halts the console.
[[noreturn]] void forceShutdown(S32 code);
} // namespace Platform
