// Threads, recursive mutexes and counting semaphores over the OS layer. Every wait is unbounded or
// a single try. Thread ids are real and distinct per thread.
#pragma once

#include "platform/types.h"

#include <atomic>

struct Mutex {
    static void* createMutex(const char* file = nullptr, U32 line = 0);
    // Halts with "Trying to destroy a locked mutex" when any thread holds it, the caller included.
    static void destroyMutex(void* mutex);
    // block false: one try; a thread that already holds the mutex takes it again.
    static bool lockMutex(void* mutex, bool block = true);
    static void unlockMutex(void* mutex);
    static void check(void*) {}
};

struct Semaphore {
    static void* createSemaphore(U32 initialCount = 1);
    static void destroySemaphore(void* semaphore);
    // block false: one try, true when the count found was above zero.
    static bool acquireSemaphore(void* semaphore, bool block = true);
    static void releaseSemaphore(void* semaphore);
};

typedef void (*ThreadRunFunction)(S32 arg);

struct PlatformThreadData;

class Thread {
public:
    // With start true the thread runs at once; a subclass that overrides run passes false and
    // calls start when it is constructed.
    Thread(ThreadRunFunction func = nullptr, S32 arg = 0, bool start = true);
    // Waits for a running thread's function to return.
    virtual ~Thread();
    virtual void run(S32 arg = 0);

    // Runs the thread once; while it runs, and after it has run, start does nothing.
    void start();

    static U32 getCurrentThreadId();

private:
    friend struct PlatformThreadData;
    PlatformThreadData* mData;
};

class ThreadStorage {
public:
    ThreadStorage();
    ~ThreadStorage() = default;
    U32 getIndex() const { return mSlot[0]; }

private:
    U32 mSlot[2];
};

// The number the next ThreadStorage gets.
extern std::atomic<U32> TlsIndex;
