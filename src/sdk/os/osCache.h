// Data-cache flushes started without waiting, and the wait for them. The host has no cache to
// flush: both are memory fences.
#pragma once

#include "platform/types.h"

void DCFlushRangeNoSync(void* addr, U32 n);
void PPCSync();
