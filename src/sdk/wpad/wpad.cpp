/*
 * Keeps the requests made of the remote library in atomics that its functions share, so the host
 * side can read them back, hold the status before set-up, or clear everything with a reset.
 */
#include "sdk/wpad/wpad.h"

#include <atomic>

namespace {
std::atomic<WPADAlloc> gAlloc{nullptr};
std::atomic<bool> gMotor[WPAD_MAX_CONTROLLERS];
std::atomic<bool> gNeverReady{false};
std::atomic<bool> gInitialised{false};
} // namespace

void WPADRegisterAllocator(WPADAlloc alloc, WPADFree) {
    gAlloc.store(alloc);
}

S32 WPADGetStatus() {
    return gNeverReady.load() ? WPAD_STATE_DISABLED : WPAD_STATE_SETUP;
}

void WPADControlMotor(S32 chan, U32 command) {
    if (chan >= 0 && chan < WPAD_MAX_CONTROLLERS)
        gMotor[chan].store(command != 0);
}

void KPADInit() {
    gInitialised.store(true);
}

bool WPADHostMotorOn(S32 chan) {
    // The range test comes before the load, so a bad channel reads as motor off instead of
    // indexing outside gMotor.
    return chan >= 0 && chan < WPAD_MAX_CONTROLLERS && gMotor[chan].load();
}

bool WPADHostHasAllocator() {
    return gAlloc.load() != nullptr;
}

void WPADHostSetNeverReady(bool never) {
    gNeverReady.store(never);
}

void WPADHostReset() {
    gAlloc.store(nullptr);
    for (auto& m : gMotor)
        m.store(false);
    gNeverReady.store(false);
    gInitialised.store(false);
}
