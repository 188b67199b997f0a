// The hooks the assertions were given, for checks of the start-up.
#pragma once

#include "platform/platformAssert.h"

const PlatformAssert::Hooks& platformAssertHooks();
const PlatformAssert::Alerts& platformAssertAlerts();
