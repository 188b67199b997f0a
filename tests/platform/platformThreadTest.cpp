/*
 * Checks the mutex, semaphore, thread and thread storage wrappers with real threads. Tests order
 * themselves by spinning on atomics or by joining, never by sleeping, so a result does not depend
 * on timing. Calls that must halt run with panics turned into exceptions, and the mutex has to
 * remain usable after such a refusal. Worker objects block on a semaphore gate, which keeps a run
 * in progress for as long as the test needs it.
 */
#include "platform/platformThread.h"
#include "platform/platform.h"

#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace {
// Whether another thread's single try takes the mutex; it gives it back at once.
bool takenElsewhere(void* m) {
    // The try must come from a different thread, because the mutex is recursive and its holder
    // would succeed. The join makes the plain bool readable here.
    bool got = false;
    std::thread([&] {
        got = Mutex::lockMutex(m, false);
        if (got)
            Mutex::unlockMutex(m);
    }).join();
    return got;
}
} // namespace

TEST(Mutex, RecursiveTryLockAndForeignHolder) {
    void* m = Mutex::createMutex(__FILE__, __LINE__);
    EXPECT_TRUE(Mutex::lockMutex(m, true));
    EXPECT_TRUE(Mutex::lockMutex(m, false)) << "the holder may take it again";
    EXPECT_FALSE(takenElsewhere(m));
    Mutex::unlockMutex(m);
    EXPECT_FALSE(takenElsewhere(m)) << "one lock is still held";
    Mutex::unlockMutex(m);
    EXPECT_TRUE(takenElsewhere(m));
    Mutex::destroyMutex(m);
}

TEST(Mutex, DestroyingAMutexHeldElsewhereHalts) {
    void* m = Mutex::createMutex();
    // A two-step handshake: 1 means the holder has the lock, 2 tells it to let go.
    std::atomic<int> stage{0};
    std::thread holder([&] {
        Mutex::lockMutex(m, true);
        stage = 1;
        while (stage != 2)
            std::this_thread::yield();
        Mutex::unlockMutex(m);
    });
    while (stage != 1)
        std::this_thread::yield();
    OSHostSetPanicThrows(true);
    EXPECT_THROW(Mutex::destroyMutex(m), OSPanicError);
    OSHostSetPanicThrows(false);
    // The refused destroy left the mutex intact, so the holder can still unlock it. Joining first
    // guarantees that it is free for the second destroy.
    stage = 2;
    holder.join();
    Mutex::destroyMutex(m);
}

// The holder's own try would succeed on a recursive mutex; destroying it anyway would leave the
// holder's unlock to freed memory.
TEST(Mutex, DestroyingAMutexTheCallerHoldsHalts) {
    void* m = Mutex::createMutex();
    // Ownership must be noticed whichever way the lock was taken, waiting or trying. Two locks are
    // held, so after one unlock the mutex is still owned and destroying it must still halt.
    for (bool block : {true, false}) {
        ASSERT_TRUE(Mutex::lockMutex(m, block));
        ASSERT_TRUE(Mutex::lockMutex(m, block));
        OSHostSetPanicThrows(true);
        EXPECT_THROW(Mutex::destroyMutex(m), OSPanicError);
        Mutex::unlockMutex(m);
        EXPECT_THROW(Mutex::destroyMutex(m), OSPanicError);
        OSHostSetPanicThrows(false);
        Mutex::unlockMutex(m);
    }
    EXPECT_TRUE(takenElsewhere(m));
    Mutex::destroyMutex(m);
}

TEST(Semaphore, TryAcquireNeverWaits) {
    void* s = Semaphore::createSemaphore(0);
    EXPECT_FALSE(Semaphore::acquireSemaphore(s, false));
    // Releases add up without a waiter: two of them satisfy exactly two acquires, and the third
    // try fails.
    Semaphore::releaseSemaphore(s);
    Semaphore::releaseSemaphore(s);
    EXPECT_TRUE(Semaphore::acquireSemaphore(s, false));
    EXPECT_TRUE(Semaphore::acquireSemaphore(s, true));
    EXPECT_FALSE(Semaphore::acquireSemaphore(s, false));
    Semaphore::destroySemaphore(s);
}

namespace {

// A thread that records its id and its number of runs, then stays in run() until the gate is
// released.
struct Worker : Thread {
    void* gate;
    std::atomic<int> runs{0};
    std::atomic<U32> id{0};
    std::atomic<bool> done{false};
    // The gate outlives the worker. A subclass waits for its own run before it is torn down:
    // ~Thread waits too, but only after the subclass part is gone.
    explicit Worker(void* g) : Thread(nullptr, 0, false), gate(g) {}
    ~Worker() override {
        while (runs > 0 && !done)
            std::this_thread::yield();
    }
    void run(S32) override {
        // The id is stored before the count goes up, so a test that has seen runs become nonzero
        // can read it.
        id = Thread::getCurrentThreadId();
        ++runs;
        Semaphore::acquireSemaphore(gate, true);
        done = true;
    }
};

// Each test using a counter has its own, so that a call made in one cannot upset the count in the
// other.
std::atomic<int> gCalls{0};
std::atomic<int> gFinishedCalls{0};

} // namespace

TEST(Thread, RunsOnceWithItsOwnId) {
    U32 mainId = Thread::getCurrentThreadId();
    EXPECT_EQ(Thread::getCurrentThreadId(), mainId);
    void* gate = Semaphore::createSemaphore(0);
    {
        Worker w(gate);
        w.start();
        w.start(); // running: nothing happens
        while (w.runs == 0)
            std::this_thread::yield();
        // One run takes one of these two counts. The other stays in the gate, so the next worker
        // cannot block on it.
        Semaphore::releaseSemaphore(gate);
        Semaphore::releaseSemaphore(gate);
    }
    {
        Worker w2(gate);
        w2.start();
        Semaphore::releaseSemaphore(gate);
        while (w2.runs == 0)
            std::this_thread::yield();
        EXPECT_NE(w2.id.load(), mainId);
    }
    Semaphore::destroySemaphore(gate);
}

TEST(Thread, FinishedThreadIsNotStartedAgain) {
    {
        // Constructed with true, the thread starts at once. The argument 1 is added per run, so a
        // second run would leave 2.
        Thread t([](S32 arg) { gFinishedCalls += arg; }, 1, true);
        while (gFinishedCalls.load() == 0)
            std::this_thread::yield();
        t.start(); // finished or finishing: must neither run again nor block the destructor
    }
    EXPECT_EQ(gFinishedCalls.load(), 1);
}

TEST(Thread, NeverStartedThreadIsDestroyedAtOnce) {
    auto* t = new Thread([](S32 arg) { gCalls += arg; }, 5, false);
    delete t;
    EXPECT_EQ(gCalls.load(), 0);
    {
        // The end of this scope waits for the started thread, so 5 is already there when it is
        // checked. The thread before it was never started and added nothing.
        Thread t2([](S32 arg) { gCalls += arg; }, 5, true);
    }
    EXPECT_EQ(gCalls.load(), 5);
}

TEST(ThreadStorage, ConsecutiveNumbers) {
    ThreadStorage a;
    ThreadStorage b;
    // Numbers are handed out in order of construction, and nothing else is constructed between
    // these two.
    EXPECT_EQ(b.getIndex(), a.getIndex() + 1);
}

TEST(Thread, DistinctIdsAcrossThreads) {
    std::set<U32> ids;
    U32 a = 0, b = 0;
    std::thread ta([&] { a = Thread::getCurrentThreadId(); });
    std::thread tb([&] { b = Thread::getCurrentThreadId(); });
    ta.join();
    tb.join();
    // A set drops duplicates, so a size of 3 means that no two ids are equal.
    ids = {a, b, Thread::getCurrentThreadId()};
    EXPECT_EQ(ids.size(), 3u);
}
