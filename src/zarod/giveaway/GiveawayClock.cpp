/*
 * Binds the search's clock interface to the platform's timer and sleep, through one shared object
 * without state.
 */
#include "zarod/giveaway/GiveawayClock.h"

#include "platform/platformTime.h"

namespace {

class PlatformClock final : public GiveawayClock {
public:
    U32 now() override { return Platform::getRealMilliseconds(); }
    void sleep(U32 ms) override { Platform::sleep(ms); }
};

} // namespace

GiveawayClock* GiveawayClock::host() {
    static PlatformClock clock;
    return &clock;
}
