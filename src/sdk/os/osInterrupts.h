// Inside the os library: a sleeping thread gives back the interrupt lock it holds and takes it
// again on waking.
#pragma once

#include "platform/types.h"

// Releases every level this thread holds; returns how many.
U32 osReleaseInterrupts();
void osRetakeInterrupts(U32 depth);
