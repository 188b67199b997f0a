#include "zarod/engine/EngineClock.h"

#include "platform/platformTime.h"

EngineClock EngineClock::system() {
    // The platform's real clock skips the spans frozen by system screens, so a search does not lose
    // its time to a disc message.
    return EngineClock{Platform::getRealMilliseconds, Platform::sleep};
}
