/*
 * Maps the console's mutexes, semaphores, threads and thread queues onto the C++ standard library,
 * and keeps the button callbacks in atomics. Mutexes and semaphores are built in storage the
 * caller provides and ended by their host destroy calls. A thread goes from create to resume, and
 * from there is either detached or left to be joined.
 */
#include "sdk/os/os.h"
#include "sdk/os/osHostPower.h"
#include "sdk/os/osInterrupts.h"

#include <new>

// ---- mutexes ----

void OSInitMutex(OSMutex* m) {
    // Construction in place ignores what the storage held, so a mutex still in use must not be
    // initialised again.
    new (m) OSMutex;
}
void OSHostDestroyMutex(OSMutex* m) {
    m->~OSMutex();
}
void OSLockMutex(OSMutex* m) {
    m->m.lock();
}
BOOL OSTryLockMutex(OSMutex* m) {
    return m->m.try_lock() ? 1 : 0;
}
void OSUnlockMutex(OSMutex* m) {
    m->m.unlock();
}

// ---- semaphores ----

void OSInitSemaphore(OSSemaphore* s, S32 count) {
    new (s) OSSemaphore;
    s->count = count;
}

void OSHostDestroySemaphore(OSSemaphore* s) {
    s->~OSSemaphore();
}

S32 OSWaitSemaphore(OSSemaphore* s) {
    std::unique_lock lock(s->m);
    s->cv.wait(lock, [s] { return s->count > 0; });
    // The value before the decrement, so at least 1 here.
    return s->count--;
}

S32 OSTryWaitSemaphore(OSSemaphore* s) {
    std::lock_guard lock(s->m);
    // A result of 0 or less tells the caller that nothing was taken.
    S32 found = s->count;
    if (found > 0)
        --s->count;
    return found;
}

S32 OSSignalSemaphore(OSSemaphore* s) {
    std::lock_guard lock(s->m);
    S32 found = s->count++;
    s->cv.notify_one();
    return found;
}

S32 OSGetSemaphoreCount(OSSemaphore* s) {
    std::lock_guard lock(s->m);
    return s->count;
}

// ---- threads ----

bool OSCreateThread(OSThread* t, OSThreadStart func, void* param, void*, U32 stackSize, S32 priority, U16 attr) {
    t->func = func;
    t->param = param;
    t->stackSize = stackSize;
    t->priority = priority;
    t->attr = attr;
    t->started = false;
    t->cancelRequested.store(false);
    return func != nullptr;
}

S32 OSResumeThread(OSThread* t) {
    // Only the first resume after a create launches the thread; later ones change nothing.
    if (t->started || !t->func)
        return 0;
    t->started = true;
    // Host threads get the platform's default stack (8 MiB), far above what the console asked for.
    t->thread = std::thread(t->func, t->param);
    if (t->attr & OS_THREAD_ATTR_DETACH)
        t->thread.detach();
    return 1;
}

void OSCancelThread(OSThread* t) {
    t->cancelRequested.store(true);
}
bool OSHostCancelRequested(const OSThread* t) {
    return t->cancelRequested.load();
}

void OSHostJoinThread(OSThread* t) {
    // A detached or never started thread is not joinable, so the call returns at once.
    if (t->thread.joinable())
        t->thread.join();
}

// ---- thread queues ----

void OSInitThreadQueue(OSThreadQueue* q) {
    // Takes the queue's own mutex, so the queue must already be a constructed object, unlike the
    // storage given to OSInitMutex.
    std::lock_guard lock(q->m);
    q->generation = 0;
}

void OSSleepThread(OSThreadQueue* q) {
    std::unique_lock lock(q->m);
    const U64 seen = q->generation;
    // As on the console, a caller that looked at its condition with interrupts off gets them back
    // only once it is on the queue: a wakeup from a handler cannot fall between the look and the
    // sleep.
    const U32 depth = osReleaseInterrupts();
    // One increment releases every sleeper and spurious wakes are ignored: a thread that saw 4
    // leaves once the value is 5.
    q->cv.wait(lock, [&] { return q->generation != seen; });
    // The queue's mutex is released first: a thread that holds the interrupt lock may be waiting
    // for it in OSWakeupThread, and the two would deadlock.
    lock.unlock();
    osRetakeInterrupts(depth);
}

void OSWakeupThread(OSThreadQueue* q) {
    {
        std::lock_guard lock(q->m);
        ++q->generation;
    }
    q->cv.notify_all();
}

// ---- reset and power buttons ----

namespace {
std::atomic<OSResetCallback> gResetCallback{nullptr};
std::atomic<OSPowerCallback> gPowerCallback{nullptr};
std::atomic<void (*)()> gPowerObserver{nullptr};
} // namespace

OSResetCallback OSSetResetCallback(OSResetCallback callback) {
    return gResetCallback.exchange(callback);
}
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback) {
    return gPowerCallback.exchange(callback);
}

void OSHostPressReset() {
    if (auto cb = gResetCallback.load())
        cb();
}

void OSHostPressPower() {
    if (auto cb = gPowerCallback.load())
        cb();
    if (auto observer = gPowerObserver.load())
        observer();
}

void OSHostSetPowerObserver(void (*observer)()) {
    gPowerObserver.store(observer);
}

OSHostPowerObserverFn OSHostPowerObserver() {
    return gPowerObserver.load();
}
