// Start-up shared by the network test programs: types, object model, the network classes and
// the test's own, then the console and the class registry, once per process.
#pragma once

#include "console/console.h"

void netTestStartUp(void (*registerExtra)() = nullptr, Con::OutputConsumer consumer = nullptr);
