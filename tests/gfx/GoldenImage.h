// Golden-image comparison: an image must match tests/data/gfx/<name>.png within a per-channel
// tolerance. A mismatch writes <name>.actual.png beside the golden; BRASK_UPDATE_GOLDENS=1 rewrites
// the golden instead.
#pragma once

#include "platform/types.h"

#include <string>
#include <vector>

::testing::AssertionResult matchesGolden(const std::string& name, const std::vector<U8>& rgba, U32 width, U32 height,
                                         int tolerance = 0);
