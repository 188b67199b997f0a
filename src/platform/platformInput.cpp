#include "platform/platformInput.h"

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
