// What every engine file includes: basic types, memory entry points, C-library wrappers and
// assertions.
#pragma once

#include "platform/platformAssert.h"
#include "platform/platformMemory.h"
#include "platform/platformString.h"
#include "platform/types.h"
