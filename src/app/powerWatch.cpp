/*
 * Ends the program when a power press goes unanswered. The press handler posts a semaphore, which
 * wakes a detached thread; that thread waits out the answer time, lets the flash settle and exits
 * without running destructors or exit handlers.
 */
#include "app/powerWatch.h"

#include "sdk/nand/nand.h"
#include "sdk/os/os.h"
#include "sdk/os/osHostPower.h"

#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

sem_t gPress;
std::atomic<bool> gStarted{false};
std::atomic<U32> gTerms{0};
std::atomic<void (*)(U32)> gAnswerWait{nullptr};

void realWait(U32 ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Runs from OSHostPressPower, also inside a signal handler: only posts.
void onPress() {
    sem_post(&gPress);
}

void watch() {
    // A signal can interrupt the wait without a press, so it is taken up again.
    while (sem_wait(&gPress) != 0 && errno == EINTR) {
    }
    auto wait = gAnswerWait.load();
    (wait ? wait : realWait)(PowerWatch::kAnswerMs);
    // Still here: the main loop is stuck, or busy past the promise.
    NANDHostSettle(PowerWatch::kSettleMs);
    std::fflush(stdout);
    std::fputs("brask: power off (the main loop did not answer the power button)\n", stderr);
    std::fflush(stderr);
    std::_Exit(int(OSHostExit::PowerOff));
}

} // namespace

namespace PowerWatch {

void start() {
    // The semaphore must exist before the thread waits on it and before the observer can post to
    // it, hence the order below.
    if (gStarted.exchange(true))
        return;
    sem_init(&gPress, 0, 0);
    std::thread(watch).detach();
    OSHostSetPowerObserver(onPress);
}

void terminateSignal() {
    if (gTerms.fetch_add(1) > 0 && gStarted.load())
        _exit(int(OSHostExit::PowerOff));
    OSHostPressPower();
}

void setAnswerWait(void (*wait)(U32 ms)) {
    gAnswerWait.store(wait);
}

} // namespace PowerWatch
