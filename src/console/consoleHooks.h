// What the console was given at start-up, for checks of the start-up.
#pragma once

#include "console/console.h"

namespace Con {
bool hasConsumer(OutputConsumer consumer);
AddTaggedStringFn getAddTaggedString();
} // namespace Con
