// The input layer's switch and the clipboard.
//
// One flag stands behind activation: activate and deactivate set and clear it, isActive reads it.
// Input processing does not look at it. There is no clipboard on this platform.
#pragma once

#include "platform/event.h"

namespace Input {
extern bool smActive;

void activate();
void deactivate();
bool isActive();
} // namespace Input

// Whether a remote controller is connected; the controller library keeps it up to date.
extern bool g_PadConnected;

namespace Platform {
// Always null: nothing can be read from a clipboard.
const char* getClipboard();
// Always false: nothing is stored.
bool setClipboard(const char* text);
} // namespace Platform
