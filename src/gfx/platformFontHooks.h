// The font factory the graphics start-up installed, for checks of the start-up.
#pragma once

#include "gfx/platformFont.h"

PlatformFont::Factory platformFontFactory();
