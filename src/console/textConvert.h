// Text conversions as scripts see them come from the platform's C library wrappers.
#pragma once

#include "platform/platformString.h"
