/*
 * Turns button requests into an orderly exit. The callbacks store a value in g_shutdownState, and
 * checkShutdownState later acts on it through kioShutdown or kioRestart. The four exits share
 * KioShutdown::prepare, which runs the functions registered with addStep before the system call
 * that leaves.
 */
#include "platform/platformShutdown.h"

#include "sdk/os/os.h"
#include "sdk/vi/VI.h"
#include "sdk/wpad/wpad.h"

#include <mutex>
#include <vector>

std::atomic<S32> g_shutdownState{ShutdownNone};
std::atomic<bool> g_savingFlash{false};
std::atomic<bool> g_needFlashInit{false};

namespace {
std::mutex gStepLock;
std::vector<void (*)()> gSteps[KioShutdown::StepCount];
} // namespace

void _powerButton() {
    g_shutdownState.store(ShutdownPowerOff);
}

void _resetButton() {
    // Swaps only while the state is still ShutdownNone, so a pending power-off survives a later
    // reset press.
    S32 none = ShutdownNone;
    g_shutdownState.compare_exchange_strong(none, ShutdownRestart);
}

void checkShutdownState() {
    if (g_savingFlash.load())
        return;
    switch (g_shutdownState.load()) {
    case ShutdownPowerOff:
        // Does not return, so control never runs on into the restart case.
        kioShutdown();
    case ShutdownRestart:
        kioRestart(0);
    default:
        break;
    }
}

namespace KioShutdown {

void addStep(Step step, void (*fn)()) {
    std::lock_guard lock(gStepLock);
    gSteps[step].push_back(fn);
}

void removeStep(Step step, void (*fn)()) {
    std::lock_guard lock(gStepLock);
    auto& list = gSteps[step];
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == fn) {
            list.erase(it);
            return;
        }
}

size_t stepCount(Step step) {
    std::lock_guard lock(gStepLock);
    return gSteps[step].size();
}

void prepare() {
    for (S32 chan = 0; chan < WPAD_MAX_CONTROLLERS; ++chan)
        WPADControlMotor(chan, 0);
    // The lists are copied under the lock and run after its release: a step that itself calls
    // addStep or removeStep would otherwise lock gStepLock twice on one thread.
    std::vector<void (*)()> steps[StepCount];
    {
        std::lock_guard lock(gStepLock);
        for (U32 i = 0; i < StepCount; ++i)
            steps[i] = gSteps[i];
    }
    for (auto& list : steps)
        for (auto fn : list)
            fn();
    // The black setting takes effect only after the flush and the next retrace, hence the wait
    // before leaving.
    VISetBlack(true);
    VIFlush();
    VIWaitForRetrace();
}

} // namespace KioShutdown

void kioShutdown() {
    KioShutdown::prepare();
    OSShutdownSystem();
}

void kioRestart(U32 code) {
    KioShutdown::prepare();
    OSRestart(code);
}

void kioReturnToMenu() {
    KioShutdown::prepare();
    OSReturnToMenu();
}

void kioReturnToDataManager() {
    KioShutdown::prepare();
    OSReturnToDataManager();
}
