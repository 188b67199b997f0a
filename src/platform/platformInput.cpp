#include "platform/platformInput.h"

// Headless, the journal or the input script stands for one connected controller.
bool g_PadConnected = true;

namespace Input {

bool smActive = false;

void activate() {
    smActive = true;
}

void deactivate() {
    smActive = false;
}

bool isActive() {
    return smActive;
}

} // namespace Input

namespace Platform {

const char* getClipboard() {
    return nullptr;
}

bool setClipboard(const char*) {
    return false;
}

} // namespace Platform
